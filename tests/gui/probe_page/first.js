// Runs before every other script of the page: the bridge must already be there.
window.apiAtFirstScript = typeof window.mirevalt;
