// The per-frame log of capture and demo (MORBIDARIUM_FRAME_LOG): one line per
// retrace, "frame position row hash", "-" for position and row before the
// song starts, "#" lines for the header and the end line.

// The frames of text, [{frame, position, row, hash}] (position and row
// null before the song), header, end and broken lines left out.
export function parseLog(text) {
  const frames = [];
  for (const line of text.split('\n')) {
    if (line === '' || line.startsWith('#')) continue;
    const fields = line.trim().split(/\s+/);
    // A live show marks a frame it served late with a fifth field.
    const late = fields.length === 5 && fields[4] === 'late';
    if ((fields.length !== 4 && !late) || !/^[0-9a-f]{16}$/.test(fields[3])) continue;
    frames.push({
      frame: Number(fields[0]),
      position: fields[1] === '-' ? null : Number(fields[1]),
      row: fields[2] === '-' ? null : Number(fields[2]),
      hash: fields[3],
      late,
    });
  }
  return frames;
}

// Per song position, the hashes of the frames in turn with repeats
// dropped (a scene's cycle steps), as demo_matches_capture counts them.
export function distinctFramesByPosition(frames) {
  const byPosition = new Map();
  let last = null;
  for (const { position, hash } of frames) {
    if (position === null) {
      last = hash;
      continue;
    }
    if (!byPosition.has(position)) byPosition.set(position, []);
    if (hash !== last) byPosition.get(position).push(hash);
    last = hash;
  }
  return byPosition;
}

// The longest stretch of one unchanged frame before the song starts:
// {hash, first, last} (frame numbers), the still picture of the opening.
export function longestStillBeforeSong(frames) {
  let best = null;
  let start = 0;
  for (let i = 0; i < frames.length && frames[i].position === null; ++i) {
    if (i > 0 && frames[i].hash !== frames[i - 1].hash) start = i;
    if (!best || i - start > best.last - best.first) {
      best = { hash: frames[i].hash, first: frames[start].frame, last: frames[i].frame };
    }
  }
  return best;
}

// The length of the longest common subsequence of two hash lists.
export function commonSubsequence(a, b) {
  let previous = new Array(b.length + 1).fill(0);
  let current = new Array(b.length + 1).fill(0);
  for (let i = 1; i <= a.length; ++i) {
    for (let j = 1; j <= b.length; ++j) {
      current[j] = a[i - 1] === b[j - 1] ? previous[j - 1] + 1 : Math.max(previous[j], current[j - 1]);
    }
    [previous, current] = [current, previous];
  }
  return previous[b.length];
}

// The real clock against the capture for one position: as many distinct
// frames within two, and one in 25 for a loaded machine's missed retraces.
export function compareCounts(shown, captured) {
  const allowed = 2 + Math.floor(shown.length / 25);
  return {
    ok: Math.abs(shown.length - captured.length) <= allowed,
    allowed,
    shown: shown.length,
    captured: captured.length,
    common: commonSubsequence(shown, captured),
  };
}
