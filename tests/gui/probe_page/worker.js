// Started by the probe page by relative name: answers what it is sent, doubled.
onmessage = (e) => postMessage(e.data * 2);
