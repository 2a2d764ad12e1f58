parent.postMessage({ from: 'same-origin frame', api: typeof window.mirevalt }, '*');
