// A unit's on-air part of the page: whether the skimmers hear its beacon ("heard 3 min ago by
// KM3T-2 at 15 dB", red while unheard) and a plot of the signal reports of the last 24 hours,
// one colour per spotter, over a band of the unit's keying on the same time axis (green where it
// keyed, red over its silent spells), so that "keyed but not heard" shows at a glance. Drawn here
// as SVG. Everything from the spots is put on the page as text (textContent) or as numbers,
// never as markup.
import { api } from './api.js';
import { markRect } from './timelineview.js';

const DayMs = 24 * 3600 * 1000;
const MaxPoints = 10000;
const Colours = ['#0057b8', '#d9480f', '#2b8a3e', '#862e9c', '#c2255c', '#0b7285', '#e67700',
  '#5c940d'];
const Svg = 'http://www.w3.org/2000/svg';
// The plot's own units: the SVG scales to the width of the page.
const Width = 400;
const Height = 190;
const Left = 28;
const Right = 8;
const Top = 8;
const Bottom = 22;
const Band = 8; // the keying band's height, between the plot and the hour labels
const PlotBottom = Height - Bottom - Band - 8;

export function agoText(ms) {
  const seconds = Math.max(0, Math.floor(ms / 1000));
  if (seconds < 60) return `${seconds} s`;
  if (seconds < 3600) return `${Math.floor(seconds / 60)} min`;
  const minutes = Math.floor((seconds % 3600) / 60);
  return `${Math.floor(seconds / 3600)} h${minutes ? ` ${minutes} min` : ''}`;
}

// The on-air state in words, as vesk-cli says it.
export function onAirText(s, now = Date.now()) {
  const last = s.last_heard;
  const by = last ? `by ${last.spotter} at ${last.snr} dB` : '';
  const ago = last ? `${agoText(now - Date.parse(last.time))} ago ${by}` : '';
  if (s.on_air === 'heard') return `heard ${ago}`;
  if (s.on_air === 'unheard') {
    return last ? `not heard for ${agoText(now - Date.parse(last.time))} (last ${by})`
      : `not heard for ${agoText(s.unheard_after * 1000)}`;
  }
  if (!s.spot_feed) return 'unknown: no spot feed';
  if (!s.beacon_call) return 'unknown: no beacon call (--beacon-call, or DE CALL in a memory)';
  return last ? `unknown; last heard ${ago}` : 'unknown: not heard yet';
}

function element(name, attributes, text) {
  const node = document.createElementNS(Svg, name);
  for (const [key, value] of Object.entries(attributes)) node.setAttribute(key, String(value));
  if (text !== undefined) node.textContent = text;
  return node;
}

export class HeardView {
  constructor(root, port) {
    this.root = root;
    this.port = port;
    this.q = (selector) => root.querySelector(selector);
    this.status = null;
    this.spots = []; // {time (ms), spotter, snr}, oldest first
    this.marks = []; // the day's keying marks (timelineview.js)
    this.loaded = false;
    setInterval(() => this.showText(), 1000);
    // The plot moves on with the time even without spots.
    setInterval(() => this.draw(), 60000);
  }

  // A unit summary or an "on_air" event: both carry the keys of the on-air status.
  summary(s) {
    if (!('on_air' in s)) return;
    this.status = s;
    this.q('.heard').hidden = false;
    this.root.classList.toggle('on-air-unheard', s.on_air === 'unheard');
    this.q('.heard-state').textContent = s.beacon_call ? `${s.beacon_call}:` : 'On air:';
    this.q('.heard-plot-box').hidden = !s.spot_feed;
    this.showText();
    if (!this.loaded && s.spot_feed) this.load();
  }

  // One spot of the unit's call ("heard" event).
  spot(entry) {
    this.add(entry);
    this.draw();
  }

  // The day's keying marks, as the timeline drew them.
  keying(marks) {
    this.marks = marks;
    this.draw();
  }

  showText() {
    if (this.status) this.q('.heard-text').textContent = onAirText(this.status);
  }

  add(entry) {
    const time = Date.parse(entry.time);
    if (!Number.isFinite(time) || !Number.isFinite(entry.snr)) return;
    this.spots.push({ time, spotter: String(entry.spotter), snr: entry.snr });
    if (this.spots.length > MaxPoints) this.spots.splice(0, this.spots.length - MaxPoints);
  }

  async load() {
    this.loaded = true;
    let since = new Date(Date.now() - DayMs).toISOString();
    // The log comes in pages of at most 1000 spots; ten pages at most.
    for (let page = 0; page < 10; ++page) {
      let answer;
      try { answer = await api.heard(this.port, since); } catch (e) { this.loaded = false; return; }
      for (const entry of answer.entries) this.add(entry);
      if (!answer.more || answer.entries.length === 0) break;
      since = answer.entries[answer.entries.length - 1].time;
    }
    this.spots.sort((a, b) => a.time - b.time);
    this.draw();
  }

  draw() {
    const svg = this.q('.heard-plot');
    const now = Date.now();
    this.spots = this.spots.filter((s) => now - s.time <= DayMs);
    const low = Math.min(-10, ...this.spots.map((s) => s.snr));
    const high = Math.max(40, ...this.spots.map((s) => s.snr));
    const x = (time) => Left + ((time - (now - DayMs)) / DayMs) * (Width - Left - Right);
    const y = (snr) => Top + ((high - snr) / (high - low)) * (PlotBottom - Top);
    const parts = [];
    for (let db = Math.ceil(low / 10) * 10; db <= high; db += 10) {
      parts.push(element('line', { x1: Left, x2: Width - Right, y1: y(db), y2: y(db), class: 'grid' }));
      parts.push(element('text', { x: Left - 3, y: y(db) + 4, 'text-anchor': 'end' }, `${db}`));
    }
    for (let hours = 24; hours >= 0; hours -= 6) {
      const at = x(now - hours * 3600 * 1000);
      parts.push(element('line', { x1: at, x2: at, y1: Top, y2: PlotBottom, class: 'grid' }));
      const anchor = hours === 24 ? 'start' : hours ? 'middle' : 'end';
      parts.push(element('text', { x: at, y: Height - 6, 'text-anchor': anchor },
        hours ? `-${hours} h` : 'now'));
    }
    parts.push(element('text', { x: Left + 2, y: Top + 10, class: 'unit' }, 'dB'));
    parts.push(...this.band(x, now));
    // The spotters that spotted most get a colour of their own; the others share grey.
    const counts = new Map();
    for (const s of this.spots) counts.set(s.spotter, (counts.get(s.spotter) || 0) + 1);
    const ranked = [...counts.keys()].sort((a, b) => counts.get(b) - counts.get(a) || a.localeCompare(b));
    const colour = new Map(ranked.slice(0, Colours.length).map((name, i) => [name, Colours[i]]));
    for (const s of this.spots) {
      const point = element('circle', { cx: x(s.time), cy: y(s.snr), r: 2.6,
        fill: colour.get(s.spotter) || '#888' });
      point.append(element('title', {}, `${s.spotter} ${s.snr} dB ${new Date(s.time).toISOString()}`));
      parts.push(point);
    }
    svg.replaceChildren(...parts);
    const legend = this.q('.heard-legend');
    legend.replaceChildren(...ranked.slice(0, Colours.length).map((name) => {
      const item = document.createElement('span');
      item.className = 'spotter';
      const swatch = document.createElement('span');
      swatch.className = 'swatch';
      swatch.style.backgroundColor = colour.get(name);
      item.append(swatch, document.createTextNode(`${name} (${counts.get(name)})`));
      return item;
    }));
    if (ranked.length > Colours.length) legend.append(document.createTextNode(`and ${ranked.length - Colours.length} more`));
    this.q('.heard-empty').hidden = this.spots.length > 0;
  }

  // The keying band under the plot: its background, then the marks of the last 24 hours.
  band(x, now) {
    const top = Height - Bottom - Band;
    const clipped = (t) => Math.min(Width - Right, Math.max(Left, x(t)));
    const parts = [
      element('rect', { x: Left, y: top, width: Width - Left - Right, height: Band, class: 'band' }),
      element('text', { x: Left - 3, y: top + Band - 1, 'text-anchor': 'end', class: 'band-label' }, 'TX'),
    ];
    for (const mark of this.marks) {
      if (mark.end > now - DayMs) parts.push(markRect(mark, clipped, top, Band));
    }
    return parts;
  }
}
