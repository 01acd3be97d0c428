// One unit's part of the page: identity and state, memories, send with echo, settings, memory
// file and firmware (firmwareview.js). It talks to the server only through the API and follows its events.
import { api } from './api.js';
import { HeardView } from './heardview.js';
import { FirmwareView } from './firmwareview.js';
import { RecoveryView } from './recoveryview.js';
import { TimelineView } from './timelineview.js';

function sinceText(since) {
  const seconds = Math.max(0, Math.round((Date.now() - Date.parse(since)) / 1000));
  if (seconds < 60) return `${seconds} s`;
  if (seconds < 3600) return `${Math.floor(seconds / 60)} min`;
  return `${Math.floor(seconds / 3600)} h ${Math.floor((seconds % 3600) / 60)} min`;
}

export class UnitView {
  constructor(summary, template, memoryTemplate) {
    this.port = summary.port;
    this.root = template.content.firstElementChild.cloneNode(true);
    this.root.dataset.port = this.port;
    this.q = (selector) => this.root.querySelector(selector);
    this.memoryForms = [];
    for (let slot = 1; slot <= 4; ++slot) {
      const form = memoryTemplate.content.firstElementChild.cloneNode(true);
      form.dataset.slot = slot;
      form.querySelector('.slot').textContent = slot;
      form.addEventListener('submit', (e) => { e.preventDefault(); this.storeMemory(slot, form); });
      form.querySelector('.play').addEventListener('click', () => this.run(api.play(this.port, slot), form));
      this.q('.memories').append(form);
      this.memoryForms.push(form);
    }
    this.q('.send').addEventListener('submit', (e) => { e.preventDefault(); this.send(); });
    this.q('.config').addEventListener('submit', (e) => { e.preventDefault(); this.storeConfig(); });
    this.q('.export').href = `/api/units/${this.port}/memory-file`;
    this.q('.import').addEventListener('change', () => this.importFile());
    this.firmware = new FirmwareView(this);
    this.timeline = new TimelineView(this);
    this.q('.dismiss').addEventListener('click', () => this.error(''));
    this.recovery = new RecoveryView(this);
    this.heard = new HeardView(this.root, this.port);
    this.setMemoriesFresh(false);
    this.summary(summary);
    this.timer = setInterval(() => this.showState(), 1000);
  }

  // Shows why an action failed right after near, the part of the unit where it was asked for
  // (its state line when none is given), in the page's flow so that it covers nothing, until it
  // is dismissed or the next action starts; an empty message takes it away.
  error(message, near) {
    const problem = this.q('.problem');
    this.q('.error').textContent = message || '';
    problem.hidden = !message;
    if (!message) return;
    (near || this.q('.state')).after(problem);
    problem.scrollIntoView({ block: 'nearest' });
  }

  async run(promise, near) {
    this.error('');
    try { return await promise; } catch (e) { this.error(e.message, near); return undefined; }
  }

  summary(s) {
    this.heard.summary(s);
    this.state = s.state;
    this.since = s.since;
    if (s.keying) this.keying = s.keying;
    // Whole summaries say whether the port answers only its bootloader; state changes do not.
    if ('model' in s) this.bootloaderOnly = !!s.bootloader_only;
    if (s.state === 'connected') this.bootloaderOnly = false;
    // A state change carries no identity: the last one known stays.
    // Named as the server names it: "COM3", or the device of a unit given by its device.
    if (s.name) this.name = s.name;
    if (s.model) this.q('.identity').textContent =
      `${this.name || `COM${this.port}`}: ${s.model} S/N ${s.serial}, firmware ${s.firmware}`;
    else if (!this.q('.identity').textContent) this.q('.identity').textContent = `Unit ${this.port}`;
    if (s.output_mode) this.q('.output-mode').value = String(s.output_mode);
    if (s.reverse !== undefined) this.q('.reverse').checked = s.reverse;
    if (s.tone !== undefined && document.activeElement !== this.q('.tone'))
      this.q('.tone').value = String(s.tone);
    this.showState();
  }

  // A state change from the server. A unit that comes back (or another unit in its place) has
  // its memories read afresh; until then, and while it is away, the old ones cannot be stored.
  // After a firmware run the memories are read once the run has ended (firmwareEvent).
  stateEvent(e) {
    const back = this.state === 'waiting' && e.state === 'connected';
    if (e.state !== 'connected') this.setMemoriesFresh(false);
    this.summary({ state: e.state, since: e.since });
    if (back) this.load();
  }

  // Whether the memory forms show what the unit holds now: only then can they be edited.
  setMemoriesFresh(fresh) {
    this.q('.memories').classList.toggle('stale', !fresh);
    for (const form of this.memoryForms)
      for (const control of form.querySelectorAll('input, button')) control.disabled = !fresh;
  }

  showState() {
    // A firmware run has the port from its start to its end: the unit is busy, not away.
    const updating = !!this.updating || this.state === 'firmware';
    const connected = !updating && this.state === 'connected';
    const bootloaderOnly = !connected && !updating && this.bootloaderOnly;
    this.root.classList.toggle('connected', connected);
    this.root.classList.toggle('updating', updating);
    this.root.classList.toggle('bootloader-only', bootloaderOnly);
    const state = updating ? 'updating its firmware' : connected ? 'connected'
      : bootloaderOnly ? 'bootloader only' : 'waiting for the unit';
    this.q('.state-text').textContent = state + (this.since ? ` for ${sinceText(this.since)}` : '');
    this.recovery.offer(bootloaderOnly);
    this.showKeying();
  }

  // Whether the beacon keys as its memories say: keying, silent (red), idle or away, with the
  // time since it last keyed and what.
  showKeying() {
    const k = this.keying;
    this.q('.keying').hidden = !k;
    if (!k) return;
    const updating = this.root.classList.contains('updating');
    for (const state of ['keying', 'silent', 'idle', 'away'])
      this.root.classList.toggle(`keying-${state}`, !updating && k.state === state);
    this.q('.keying-state').textContent = updating ? 'paused' : k.state;
    if (updating) {
      this.q('.keying-text').textContent = 'the unit keys nothing while its firmware is written';
      return;
    }
    const last = k.last_keyed ? `last keyed ${sinceText(k.last_keyed)} ago` : 'nothing keyed yet';
    const message = k.last_message ? `: ${k.last_message}` : '';
    this.q('.keying-text').textContent = k.state === 'idle'
      ? `no memory repeats; ${last}${message}` : `${last}${message}`;
  }

  keyingEvent(k) {
    this.keying = k;
    this.showKeying();
    this.timeline.refresh();
  }

  async load() {
    const info = await this.run(api.info(this.port));
    if (info) this.summary({ ...info, port: this.port, state: this.state, since: this.since });
    this.timeline.refresh();
    const memories = await this.run(api.memories(this.port));
    if (!memories) return;
    for (const m of memories) this.showMemory(m);
    // Not fresh when the unit went away while they were read.
    this.setMemoriesFresh(this.state === 'connected');
  }

  showMemory(m) {
    const form = this.memoryForms[m.slot - 1];
    if (form.querySelector('.text').value !== m.text) form.querySelector('.stored').textContent = '';
    form.querySelector('.text').value = m.text;
    form.querySelector('.repeat').value = String(m.repeat);
  }

  // Stores the memory and says so beside it, with what the unit holds now (read back).
  async storeMemory(slot, form) {
    const said = form.querySelector('.stored');
    said.textContent = '';
    const stored = await this.run(api.storeMemory(this.port, slot,
      form.querySelector('.text').value, form.querySelector('.repeat').value), form);
    if (!stored) return;
    this.showMemory(stored);
    said.textContent = `Stored in memory ${slot}: "${stored.text}", repeated every ${stored.repeat} s.`;
  }

  async send() {
    const text = this.q('.send-text').value;
    this.q('.echo').textContent = '';
    await this.run(api.send(this.port, text, this.q('.send-speed').value.trim(),
      this.q('.send-tone').value.trim()), this.q('.send'));
  }

  echo(character) {
    this.q('.echo').textContent += character;
    if (this.keying) this.keying.last_keyed = new Date().toISOString();
  }

  async storeConfig() {
    const stored = await this.run(api.config(this.port, {
      output_mode: this.q('.output-mode').value,
      reverse: this.q('.reverse').checked,
      tone: this.q('.tone').value,
    }), this.q('.config'));
    if (stored) this.summary({ ...stored, port: this.port, state: this.state, since: this.since });
  }

  async importFile() {
    const file = this.q('.import').files[0];
    if (!file) return;
    if (await this.run(api.importFile(this.port, await file.text()), this.q('.import').parentElement))
      await this.load();
    this.q('.import').value = '';
  }

  backupLink(name, what) {
    const link = document.createElement('a');
    link.href = `/api/units/${this.port}/backups/${encodeURIComponent(name)}`;
    link.download = name;
    link.textContent = `Download ${what} ${name}`;
    link.className = 'backup';
    return link;
  }

  // A firmware run's events: its start and end (the unit is shown as being updated meanwhile,
  // and its memories are read afresh after it), and its progress.
  firmwareEvent(event) {
    if (event.running !== undefined) {
      this.updating = event.running;
      if (this.updating) this.setMemoriesFresh(false);
      this.showState();
      if (!this.updating && this.state === 'connected') this.load();
      return;
    }
    if (event.percent === undefined) return;
    if (this.recovery.running) this.recovery.stage(event.stage);
    else this.firmware.progress(event);
  }
}
