// A background picture for the full-screen looks: a sunset over a building, easy to recognise in a screenshot.
export const SUNSET_SVG = `<svg xmlns="http://www.w3.org/2000/svg" width="1600" height="900" viewBox="0 0 1600 900">
<defs><linearGradient id="sky" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#f6b756"/><stop offset="0.6" stop-color="#e9825a"/><stop offset="1" stop-color="#5a3b6e"/></linearGradient></defs>
<rect width="1600" height="900" fill="url(#sky)"/><circle cx="800" cy="520" r="170" fill="#fff3c9"/>
<rect x="0" y="640" width="1600" height="260" fill="#2f4f6f"/><rect x="560" y="420" width="480" height="240" fill="#f3efe6"/>
<circle cx="800" cy="420" r="110" fill="#e8c56a"/></svg>`;
