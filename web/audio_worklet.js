// The page's audio worklet: plays the blocks of the show's sound that the
// page's main thread renders and posts here ({frame, length, channels:
// [left, right]}), each from the context frame it is placed at, so that a
// sample is heard exactly when the show was told it would be. Frames no
// block covers are silent; a block that comes too late plays only its part
// still ahead. "stop" ends the player.
'use strict';

class MorbidPlayer extends AudioWorkletProcessor {
  constructor() {
    super();
    this.blocks = [];
    this.stopped = false;
    this.port.onmessage = (event) => {
      if (event.data === 'stop') {
        this.stopped = true;
        this.blocks = [];
      } else {
        this.blocks.push(event.data);
      }
    };
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const from = currentFrame;
    const to = from + out[0].length;
    for (const channel of out) channel.fill(0);
    while (this.blocks.length > 0 && this.blocks[0].frame + this.blocks[0].length <= from) {
      this.blocks.shift();
    }
    for (const block of this.blocks) {
      if (block.frame >= to) break;
      const start = Math.max(from, block.frame);
      const end = Math.min(to, block.frame + block.length);
      for (let c = 0; c < out.length; ++c) {
        const data = block.channels[c % block.channels.length];
        out[c].set(data.subarray(start - block.frame, end - block.frame), start - from);
      }
    }
    return !this.stopped;
  }
}

registerProcessor('morbid-player', MorbidPlayer);
