// The listening controller's audio worklet: gathers the sound as mono samples and posts them to the page in
// chunks of a fixed size (1600 samples, 0.1 s at 16 kHz, unless the page asks for another size).
class CaptureProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.chunk = options?.processorOptions?.chunk ?? 1600;
    this.buffer = new Float32Array(this.chunk);
    this.filled = 0;
  }

  process(inputs) {
    const input = inputs[0];
    if (!input || input.length === 0) return true;
    const left = input[0];
    const right = input.length > 1 ? input[1] : null;
    for (let i = 0; i < left.length; i++) {
      this.buffer[this.filled++] = right ? 0.5 * (left[i] + right[i]) : left[i];
      if (this.filled === this.chunk) {
        this.port.postMessage(this.buffer, [this.buffer.buffer]);
        this.buffer = new Float32Array(this.chunk);
        this.filled = 0;
      }
    }
    return true;
  }
}

registerProcessor('capture', CaptureProcessor);
