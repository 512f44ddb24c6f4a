// The flashes of a live run in the browser against the music as heard, all on the
// AudioContext's clock: when each frame was shown (the context's output timestamp taken as
// it was presented), and when each trigger is heard (the start of the buffer that holds it,
// as scheduled, plus its place in the buffer). The machine's speed only changes how many
// frames are drawn.
//
// log: what the page kept during the run:
//   shown      per frame presented: at (performance.now()), alpha (flash drawn, -1 none),
//              contextTime/performanceTime (getOutputTimestamp()), currentTime,
//              outputLatency, baseLatency
//   scheduled  per buffer played: start (context time), stream (its first frame), frames
//   buffers    per buffer mixed: stream, song (song frame of its first frame), frames, mixed
//   triggers   song frames at which the flash's trigger starts to hold
export const RATE = 44100;

// The context time heard at a frame: the output's own timestamp where the browser gives it,
// else the context's time less its output latency.
export function heardAt(f) {
  if (f.performanceTime > 0) return f.contextTime + (f.at - f.performanceTime) / 1000;
  return f.currentTime - (f.outputLatency || f.baseLatency || 0);
}

// The context time at which a song frame is heard, or null when no buffer played it.
export function songHeardAt(log, song) {
  const b = log.buffers.find((x) => x.mixed && x.song <= song && song < x.song + x.frames);
  if (!b) return null;
  const stream = b.stream + (song - b.song);
  const s = log.scheduled.find((x) => x.stream <= stream && stream < x.stream + x.frames);
  if (!s) return null;
  return s.start + (stream - s.stream) / RATE;
}

export function median(v) {
  const s = [...v].sort((a, b) => a - b);
  const n = s.length;
  return n === 0 ? NaN : n % 2 ? s[(n - 1) / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
}

// Each flash onset (a frame with the flash after one without) matched with the nearest
// heard trigger, within one frame: 25 ms; on a machine too busy for frames that short, the
// two frames around the onset (each frame guesses when it will be seen from the frames
// before it, and the browser's pace changes by scene and with the machine's load: frames of
// 65 ms then of 30 ms have put a rightly decided flash 48 ms early); 5 ms more for the
// estimate's own error. Besides, each frame decides on the moment it expects to be seen
// halfway (heardMs): the onset must be the first frame whose moment is at or after its
// trigger's, on the context's clock, within 5 ms. Only the triggers heard while frames were
// shown count. Offsets in ms.
export function flashOffsets(log) {
  const shown = log.shown;
  const result = { offsets: [], misplaced: [], missed: [], triggers: 0 };
  if (shown.length < 3) return result;
  const first = heardAt(shown[0]) + 0.05, last = heardAt(shown[shown.length - 1]) - 0.05;
  const triggers = [];
  for (const t of log.triggers) {
    const at = songHeardAt(log, t);
    if (at !== null && at > first && at < last) triggers.push({ song: t, at, flashes: 0 });
  }
  result.triggers = triggers.length;
  for (let i = 1; i + 1 < shown.length; i++) {
    if (!(shown[i].alpha >= 0 && shown[i - 1].alpha < 0)) continue;
    const onset = heardAt(shown[i]);
    if (onset < first || onset > last) continue;
    const before = shown[i].at - shown[i - 1].began, own = shown[i + 1].at - shown[i].at;
    let nearest = null;
    for (const t of triggers)
      if (!nearest || Math.abs(t.at - onset) < Math.abs(nearest.at - onset)) nearest = t;
    const ms = nearest ? (onset - nearest.at) * 1000 : Infinity;
    const bound = Math.max(25, before + own + 5);
    // The moments the frame and the one before decided on, on the context's clock.
    const meant = heardAt({ ...shown[i], at: shown[i].heardMs });
    const meantBefore = heardAt({ ...shown[i - 1], at: shown[i - 1].heardMs });
    const decided = nearest && meant >= nearest.at - 0.005 && meantBefore < nearest.at + 0.005;
    if (Math.abs(ms) <= bound && decided && nearest.flashes++ === 0) result.offsets.push(ms);
    else result.misplaced.push({ ms, before, own, decided });
  }
  result.missed = triggers.filter((t) => t.flashes === 0).map((t) => t.song);
  return result;
}
