// A unit's keying over the last day (or hour) as one bar: when it keyed, the gaps between, and
// its silent spells (a gap longer than the unit's silence bound) in red. Drawn from the keying
// log (GET /api/units/N/log) as SVG elements made here, so the page's CSP holds.
import { api } from './api.js';

const Svg = 'http://www.w3.org/2000/svg';
const HourMs = 3600 * 1000;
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

  // Reads the window's entries, oldest first, and draws them; one drawing at a time.
  async refresh() {
    if (this.reading) { this.again = true; return; }
    this.reading = true;
    try {
      const now = Date.now();
      const from = now - this.hours * HourMs;
      const entries = [];
      let since = new Date(from).toISOString();
      for (let read = 0; read < MaxReads; ++read) {
        const log = await api.log(this.unit.port, since);
        entries.push(...log.entries);
        if (!log.more || log.entries.length === 0) break;
        since = log.entries[log.entries.length - 1].start;
      }
      this.draw(entries, from, now);
    } catch (e) {
      // The bar stays as it was; the next refresh tries again.
    } finally {
      this.reading = false;
      if (this.again) { this.again = false; this.refresh(); }
    }
  }

  draw(entries, from, now) {
    const bar = this.q('.timeline-bar');
    const x = (t) => Math.min(Width, Math.max(0, (t - from) * Width / (now - from)));
    const mark = (kind, start, end, title) => {
      const rect = document.createElementNS(Svg, 'rect');
      rect.setAttribute('class', kind);
      rect.setAttribute('x', String(x(start)));
      rect.setAttribute('y', '0');
      rect.setAttribute('width', String(Math.max(x(end) - x(start), ShortestMark)));
      rect.setAttribute('height', '10');
      const tip = document.createElementNS(Svg, 'title');
      tip.textContent = title;
      rect.append(tip);
      return rect;
    };
    const time = (t) => new Date(t).toLocaleTimeString([], { hour: '2-digit', minute: '2-digit' });
    const bound = this.unit.keying && this.unit.keying.silence_after
      ? this.unit.keying.silence_after * 1000 : 0;
    const marks = [];
    let previousEnd;
    for (const entry of entries) {
      const start = Date.parse(entry.start);
      const end = start + entry.ms;
      if (bound && previousEnd !== undefined && start - previousEnd > bound)
        marks.push(mark('silent', previousEnd, start, `silent ${time(previousEnd)} to ${time(start)}`));
      marks.push(mark('keyed', start, end, `${time(start)}: ${entry.text}`));
      previousEnd = Math.max(previousEnd || 0, end);
    }
    // A silence that lasts until now.
    if (bound && previousEnd !== undefined && now - previousEnd > bound)
      marks.push(mark('silent', previousEnd, now, `silent since ${time(previousEnd)}`));
    bar.replaceChildren(...marks);
    bar.setAttribute('aria-label',
      `${entries.length} messages keyed in the last ${this.hours} h`);
    this.q('.timeline-title').textContent = `Keyed in the last ${this.hours} h`;
    this.q('.timeline-from').textContent = `${this.hours} h ago`;
    for (const button of this.q('.timeline').querySelectorAll('button[data-hours]'))
      button.setAttribute('aria-pressed', String(Number(button.dataset.hours) === this.hours));
  }
}
