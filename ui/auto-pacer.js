// Stretches the decoding rhythm on a computer too slow for it, and relaxes it again after cheap decodes.

export const PACE_TIERS = Object.freeze([1, 1.5, 2, 3, 4]);

export const DEFAULT_PACER_OPTIONS = Object.freeze({
  targetFraction: 0.7,
  relaxFraction: 0.35,
  relaxAfter: 20,
  tightenAfter: 3,
  minScale: 1,
});

export class Pacer {
  constructor(options = DEFAULT_PACER_OPTIONS) {
    this.options = { ...DEFAULT_PACER_OPTIONS, ...options };
    const floor = PACE_TIERS.findIndex((p) => p >= this.options.minScale);
    this.floor = floor < 0 ? PACE_TIERS.length - 1 : floor;
    this.tier = this.floor;
    this.over = 0;
    this.under = 0;
  }

  get scale() {
    return PACE_TIERS[this.tier];
  }

  // The first pace, from a probe decode of probeSec seconds that took probeMs.
  calibrate(probeMs, probeSec, hopSec, windowSec) {
    const expected = (probeMs / probeSec) * windowSec;
    this.tier = this.floor;
    while (this.tier < PACE_TIERS.length - 1 && expected > this.options.targetFraction * hopSec * 1000 * this.scale) {
      this.tier++;
    }
    this.over = 0;
    this.under = 0;
    return this.scale;
  }

  // After each decode: its cost in milliseconds against the hop it has to fit in.
  update(costMs, baseHopSec) {
    const o = this.options;
    const fraction = costMs / (baseHopSec * this.scale * 1000);
    if (fraction > o.targetFraction) {
      this.over++;
      this.under = 0;
      if (this.over >= o.tightenAfter) {
        if (this.tier < PACE_TIERS.length - 1) this.tier++;
        this.over = 0;
      }
    } else if (fraction < o.relaxFraction) {
      this.under++;
      this.over = 0;
      if (this.under >= o.relaxAfter) {
        if (this.tier > this.floor) this.tier--;
        this.under = 0;
      }
    } else {
      this.over = 0;
      this.under = 0;
    }
    return this.scale;
  }
}
