// A unit's last 24 hours on the fleet page, from its day (UNIT/day): one picture whose band
// shows the minutes it keyed in (green), the gaps between, and the gaps longer than its silence
// bound (red), and, where its site reads a spot feed, under the band on the same time axis the
// best signal report of each spotter in each bin, so that "keyed but not heard" shows at once.
// Made of SVG elements built here, every text by textContent, so the page's CSP holds.
const Svg = 'http://www.w3.org/2000/svg';
const MinuteMs = 60 * 1000;
const DayMs = 24 * 60 * MinuteMs;
const Minutes = 1440;
const Colours = ['#0057b8', '#d9480f', '#2b8a3e', '#862e9c', '#c2255c', '#0b7285', '#e67700',
  '#5c940d'];
const Grey = '#999';
// The picture's own units: the SVG scales to the width of the card.
const Width = 320;
const Left = 26;
const Right = 8;
const Top = 4;
const Band = 14;
const PlotGap = 8;
const Plot = 90;
const Axis = 16;

function svg(name, attributes, text) {
  const node = document.createElementNS(Svg, name);
  for (const [key, value] of Object.entries(attributes)) node.setAttribute(key, String(value));
  if (text !== undefined) node.textContent = text;
  return node;
}

function clock(ms) {
  return new Date(ms).toLocaleTimeString([], { hour: '2-digit', minute: '2-digit' });
}

// The keyed minutes of a day's "keyed" (180 bytes, minute 0 the oldest in the low bit of byte
// 0); null when it is not that.
export function keyedMinutes(base64) {
  let bytes;
  try { bytes = atob(base64); } catch (e) { return null; }
  if (bytes.length !== Minutes / 8) return null;
  const keyed = new Array(Minutes);
  for (let i = 0; i < Minutes; ++i) keyed[i] = ((bytes.charCodeAt(i >> 3) >> (i & 7)) & 1) === 1;
  return keyed;
}

// The day's minutes as runs, oldest first: {from, to (minute indices, to excluded), keyed,
// silent}. A gap is silent when it is longer than the bound (ms) and has keying before it: the
// time before the first keying is not known to be silence. The minute now running (the last)
// is not yet part of a gap.
export function keyingRuns(keyed, boundMs) {
  const runs = [];
  for (let i = 0; i < keyed.length;) {
    let end = i;
    while (end < keyed.length && keyed[end] === keyed[i]) ++end;
    runs.push({ from: i, to: end, keyed: keyed[i], silent: false });
    i = end;
  }
  for (const [n, run] of runs.entries()) {
    if (run.keyed) continue;
    if (run.to === keyed.length) run.to -= 1;
    run.silent = n > 0 && boundMs > 0 && (run.to - run.from) * MinuteMs > boundMs;
  }
  return runs.filter((run) => run.to > run.from);
}

function band(day, x, toMs) {
  const parts = [svg('rect', { x: Left, y: Top, width: Width - Left - Right, height: Band, class: 'band' })];
  const keyed = keyedMinutes(day.keyed);
  if (!keyed) return { parts, minutes: 0, silences: [] };
  const fromMs = toMs - DayMs;
  const boundMs = (day.silence_s || 0) * 1000;
  let minutes = 0;
  const silences = [];
  for (const run of keyingRuns(keyed, boundMs)) {
    const start = fromMs + run.from * MinuteMs;
    const end = fromMs + run.to * MinuteMs;
    const kind = run.keyed ? 'keyed' : run.silent ? 'silent' : 'gap';
    if (run.keyed) minutes += run.to - run.from;
    // A silence that reaches the running minute lasts still.
    if (run.silent) silences.push({ start, end, lasting: end >= toMs - MinuteMs });
    // A minute is a fifth of a unit wide: a keying or a silence is drawn at least 1.5 units wide.
    const rect = svg('rect', { x: x(start), y: Top, width: Math.max(x(end) - x(start), kind === 'gap' ? 0.2 : 1.5),
      height: Band, class: kind });
    const what = run.keyed ? 'keyed' : run.silent ? 'silent' : 'not keyed';
    rect.append(svg('title', {}, `${what} ${clock(start)} to ${clock(end)}`));
    parts.push(rect);
  }
  parts.push(svg('text', { x: Left - 3, y: Top + Band - 3, 'text-anchor': 'end' }, 'key'));
  return { parts, minutes, silences };
}

// The signal reports: the spotters in the order of the day (most spots first), each in its
// colour, the others grey.
function reports(heard, x, toMs, yTop) {
  const series = (heard.spotters || []).map((s, i) => ({ name: s.spotter, snr: s.snr, colour: Colours[i] || Grey }));
  if (heard.others) series.push({ name: `${heard.others} more`, snr: heard.others_snr || [], colour: Grey });
  const values = series.flatMap((s) => s.snr.filter(Number.isFinite));
  const low = Math.floor(Math.min(-10, ...values) / 10) * 10;
  const high = Math.ceil(Math.max(30, ...values) / 10) * 10;
  const y = (snr) => yTop + ((high - snr) / (high - low)) * Plot;
  const parts = [];
  for (let db = low; db <= high; db += 10) {
    parts.push(svg('line', { x1: Left, x2: Width - Right, y1: y(db), y2: y(db), class: 'grid' }));
    parts.push(svg('text', { x: Left - 3, y: y(db) + 3, 'text-anchor': 'end' }, `${db}`));
  }
  parts.push(svg('text', { x: Left + 2, y: yTop + 9, class: 'unit' }, 'dB'));
  const binMs = heard.bin_s * 1000;
  const fromMs = toMs - DayMs;
  let points = 0;
  for (const s of series) {
    s.snr.forEach((snr, bin) => {
      if (!Number.isFinite(snr)) return;
      const start = fromMs + bin * binMs;
      const point = svg('circle', { cx: x(start + binMs / 2), cy: y(snr), r: 2.6, fill: s.colour, class: 'spot' });
      point.append(svg('title', {}, `${s.name}: ${snr} dB, ${clock(start)} to ${clock(start + binMs)}`));
      parts.push(point);
      points += 1;
    });
  }
  return { parts, points, series };
}

// "keyed in 95 min of the last 24 h; silent twice, last 10:45 to 11:30" (or "now since 10:45"
// while the last silence lasts).
function summary(keying) {
  const line = document.createElement('p');
  line.className = 'day-summary';
  const hours = keying.minutes >= 120 ? `${Math.round(keying.minutes / 60)} h` : `${keying.minutes} min`;
  let text = keying.minutes ? `keyed in ${hours} of the last 24 h` : 'not keyed in the last 24 h';
  const count = keying.silences.length;
  if (count) {
    const last = keying.silences[count - 1];
    const times = count === 1 ? 'once' : count === 2 ? 'twice' : `${count} times`;
    text += last.lasting ? `; silent ${times}, now since ${clock(last.start)}`
      : `; silent ${times}, last ${clock(last.start)} to ${clock(last.end)}`;
    line.classList.add('silent');
  }
  line.textContent = text;
  return line;
}

function legend(series) {
  const list = document.createElement('p');
  list.className = 'day-legend';
  if (series.length === 0) list.textContent = 'not spotted in the last 24 h';
  for (const s of series) {
    const item = document.createElement('span');
    item.className = 'spotter';
    const swatch = document.createElement('span');
    swatch.className = 'swatch';
    swatch.style.backgroundColor = s.colour;
    item.append(swatch, document.createTextNode(s.name));
    list.append(item);
  }
  return list;
}

// The picture of a day at the time now (ms): the x axis from 24 h ago to now. The part of the
// day after its end (a site that stopped telling) is left empty.
export function dayView(day, now = Date.now()) {
  const root = document.createElement('div');
  root.className = 'day';
  const toMs = Date.parse(day.to);
  if (!Number.isFinite(toMs)) return root;
  const x = (t) => Left + Math.min(1, Math.max(0, (t - (now - DayMs)) / DayMs)) * (Width - Left - Right);
  const heard = day.heard && Array.isArray(day.heard.spotters) ? day.heard : null;
  const plotTop = Top + Band + PlotGap;
  const height = (heard ? plotTop + Plot : Top + Band) + Axis;
  const picture = svg('svg', { viewBox: `0 0 ${Width} ${height}`, class: 'day-picture', role: 'img' });
  const keying = band(day, x, toMs);
  const spots = heard ? reports(heard, x, toMs, plotTop) : { parts: [], points: 0, series: [] };
  for (let hours = 24; hours >= 0; hours -= 6) {
    const at = x(now - hours * 3600 * 1000);
    picture.append(svg('line', { x1: at, x2: at, y1: Top, y2: height - Axis, class: 'grid' }));
    const anchor = hours === 24 ? 'start' : hours ? 'middle' : 'end';
    picture.append(svg('text', { x: at, y: height - 4, 'text-anchor': anchor }, hours ? `-${hours} h` : 'now'));
  }
  picture.append(...keying.parts, ...spots.parts);
  const said = heard ? `, ${spots.points} signal reports` : '';
  picture.setAttribute('aria-label', `keyed in ${keying.minutes} minutes of the last 24 h${said}`);
  root.append(picture, summary(keying));
  if (heard) root.append(legend(spots.series));
  return root;
}
