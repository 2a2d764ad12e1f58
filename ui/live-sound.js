// The go-live view's sound taker: an audio worklet in the 48 kHz context that hands the worker pieces of
// 1024 stereo sample frames as planar 32-bit floats, through the port it is given. Silence (no input
// connected) still gives pieces, so the stream's sound never stops.
const PIECE = 1024;
const CHANNELS = 2;

class LiveSound extends AudioWorkletProcessor {
  constructor() {
    super();
    this.out = null;
    this.piece = null;
    this.filled = 0;
    this.port.onmessage = (e) => {
      this.out = e.data;
    };
  }

  process(inputs) {
    if (!this.out) return true;
    const input = inputs[0] || [];
    const frames = input.length ? input[0].length : 128;
    if (!this.piece) this.piece = new Float32Array(PIECE * CHANNELS);
    for (let c = 0; c < CHANNELS && input.length; c++) {
      this.piece.set(input[Math.min(c, input.length - 1)], c * PIECE + this.filled);
    }
    this.filled += frames;
    if (this.filled >= PIECE) {
      const data = this.piece;
      this.out.postMessage({ sampleRate, numberOfFrames: PIECE, numberOfChannels: CHANNELS, data }, [data.buffer]);
      this.piece = null;
      this.filled = 0;
    }
    return true;
  }
}

registerProcessor('live-sound', LiveSound);
