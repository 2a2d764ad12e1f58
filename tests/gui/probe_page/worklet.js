// Loaded by the probe page as an audio worklet module by relative name.
registerProcessor('probe-silence', class extends AudioWorkletProcessor {
  process() {
    return true;
  }
});
