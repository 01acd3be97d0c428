// A unit's keying over the last day (or hour) as one bar: when it keyed, the gaps between, and
// its silent spells (a gap longer than the unit's silence bound) in red. Drawn from the keying
// log (GET /api/units/N/log) as SVG elements made here, so the page's CSP holds. The day's marks
// also go to the unit's on-air plot, which draws them under the signal reports.
import { api } from './api.js';

const Svg = 'http://www.w3.org/2000/svg';
const HourMs = 3600 * 1000;
const DayMs = 24 * HourMs;
const Width = 1000;     // the bar's width in its own units
const MaxReads = 20;    // reads of the log for one drawing: a busy beacon's day, bounded
const ShortestMark = 1; // in bar units: a keying of a second is still seen on a day's bar

export class TimelineView {
  constructor(unit) {
    this.unit = unit;
    this.q = unit.q;
    this.hours = 24;
    for (const button of this.q('.timeline').querySelectorAll('button[data-hours]'))
      button.addEventListener('click', () => { this.hours = Number(button.dataset.hours); this.refresh(); });
    this.timer = setInterval(() => this.refresh(), 60 * 1000);
  }

  // Reads the day's entries, oldest first, and draws them; one drawing at a time.
  async refresh() {
    if (this.reading) { this.again = true; return; }
    this.reading = true;
    try {
      const now = Date.now();
      const entries = [];
      let since = new Date(now - DayMs).toISOString();
      for (let read = 0; read < MaxReads; ++read) {
        const log = await api.log(this.unit.port, since);
        entries.push(...log.entries);
        if (!log.more || log.entries.length === 0) break;
        since = log.entries[log.entries.length - 1].start;
      }
      const bound = this.unit.keying && this.unit.keying.silence_after
        ? this.unit.keying.silence_after * 1000 : 0;
      const marks = keyingMarks(entries, bound, now);
      this.draw(marks, now);
      if (this.unit.heard) this.unit.heard.keying(marks);
    } catch (e) {
      // The bar stays as it was; the next refresh tries again.
    } finally {
      this.reading = false;
      if (this.again) { this.again = false; this.refresh(); }
    }
  }

  draw(marks, now) {
    const from = now - this.hours * HourMs;
    const x = (t) => Math.min(Width, Math.max(0, (t - from) * Width / (now - from)));
    const shown = marks.filter((m) => m.end > from).map((m) => {
      const rect = markRect(m, x, 0, 10);
      rect.setAttribute('width', String(Math.max(x(m.end) - x(m.start), ShortestMark)));
      return rect;
    });
    const bar = this.q('.timeline-bar');
    bar.replaceChildren(...shown);
    const keyed = marks.filter((m) => m.kind === 'keyed' && m.end > from).length;
    bar.setAttribute('aria-label',
      `${keyed} messages keyed in the last ${this.hours} h`);
    this.q('.timeline-title').textContent = `Keyed in the last ${this.hours} h`;
    this.q('.timeline-from').textContent = `${this.hours} h ago`;
    for (const button of this.q('.timeline').querySelectorAll('button[data-hours]'))
      button.setAttribute('aria-pressed', String(Number(button.dataset.hours) === this.hours));
  }
}

const time = (t) => new Date(t).toLocaleTimeString([], { hour: '2-digit', minute: '2-digit' });

// The keyed spans of entries (oldest first) and, with a silence bound (ms), the gaps longer than
// it, a silence that lasts until now included: [{kind: 'keyed' | 'silent', start, end, title}].
export function keyingMarks(entries, bound, now) {
  const marks = [];
  let previousEnd;
  for (const entry of entries) {
    const start = Date.parse(entry.start);
    if (!Number.isFinite(start)) continue;
    const end = start + (Number(entry.ms) || 0);
    if (bound && previousEnd !== undefined && start - previousEnd > bound)
      marks.push({ kind: 'silent', start: previousEnd, end: start,
        title: `silent ${time(previousEnd)} to ${time(start)}` });
    marks.push({ kind: 'keyed', start, end, title: `${time(start)}: ${entry.text}` });
    previousEnd = Math.max(previousEnd || 0, end);
  }
  if (bound && previousEnd !== undefined && now - previousEnd > bound)
    marks.push({ kind: 'silent', start: previousEnd, end: now,
      title: `silent since ${time(previousEnd)}` });
  return marks;
}

// One mark as an SVG rectangle from y to y + height, its title a tooltip (text, never markup).
export function markRect(mark, x, y, height) {
  const rect = document.createElementNS(Svg, 'rect');
  rect.setAttribute('class', mark.kind);
  rect.setAttribute('x', String(x(mark.start)));
  rect.setAttribute('y', String(y));
  rect.setAttribute('width', String(Math.max(x(mark.end) - x(mark.start), 0.5)));
  rect.setAttribute('height', String(height));
  const tip = document.createElementNS(Svg, 'title');
  tip.textContent = mark.title;
  rect.append(tip);
  return rect;
}
