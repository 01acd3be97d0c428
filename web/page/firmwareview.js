// A unit's firmware update on the page: the file checked by the server, then written after a
// confirmation, with one bar over the whole run (its read-back into the backup, then the write)
// that moves at a steady pace towards the run's progress rather than in jumps, and the step under
// way in words.
import { api } from './api.js';

// The most the bar moves in one tick: a run that gets ahead of its estimate is caught up with
// in a few seconds, not in one leap.
const GlideTick = 100;
const GlideStep = 2;

export class FirmwareView {
  constructor(unit) {
    this.unit = unit;
    this.q = unit.q;
    this.target = 0;
    this.q('.firmware').addEventListener('submit', (e) => { e.preventDefault(); this.check(); });
    this.q('.confirm').addEventListener('click', () => this.write());
  }

  async check() {
    const file = this.q('.hex').files[0];
    this.showRun(false);
    this.q('.firmware-result').textContent = '';
    this.q('.firmware-question').textContent = '';
    this.q('.confirm').hidden = true;
    const form = this.q('.firmware');
    if (!file) { this.unit.error('Choose a firmware file first.', form); return; }
    this.hex = await file.text();
    this.hexName = file.name;
    const checked = await this.unit.run(api.firmware(this.unit.port, this.hex, file.name, false), form);
    if (!checked) return;
    this.q('.confirm').hidden = false;
    this.q('.firmware-question').textContent =
      `${file.name}: ${checked.bytes} bytes for the ${checked.model} S/N ${checked.serial} ` +
      `(firmware ${checked.firmware}, backed up first as ${checked.backup}). ${checked.question}`;
  }

  // The progress line, bar and stage of a run, shown from its start or cleared.
  showRun(shown) {
    clearInterval(this.glide);
    this.glide = undefined;
    this.target = 0;
    this.q('.progress').hidden = !shown;
    this.q('.progress').value = 0;
    this.q('.firmware-step').textContent = '';
    this.q('.firmware-stage').textContent = '';
    this.readBackDone = false;
  }

  // Moves the bar towards the run's progress, never back.
  glideTo(percent) {
    this.target = Math.max(this.target, percent);
    if (this.glide) return;
    this.glide = setInterval(() => {
      const bar = this.q('.progress');
      bar.value = Math.min(this.target, bar.value + GlideStep);
      if (bar.value >= this.target) { clearInterval(this.glide); this.glide = undefined; }
    }, GlideTick);
  }

  async write() {
    this.q('.confirm').hidden = true;
    this.q('.firmware-question').textContent = '';
    this.q('.check').disabled = true;
    this.showRun(true);
    this.unit.error('');
    const result = this.q('.firmware-result');
    result.textContent = 'Backing up, then writing. Keep the unit powered.';
    try {
      const done = await api.firmware(this.unit.port, this.hex, this.hexName, true);
      const memories = {
        yes: 'the memories are kept (written back after the update)',
        unchanged: 'the memories are kept',
        no: `the memories were not written back; they are saved in ${done.memories}`,
      }[done.memories_restored];
      result.replaceChildren(`Written: firmware ${done.firmware_before} → ${done.firmware}; ` +
        `${memories}.`, this.unit.backupLink(done.backup, 'the backup'));
      if (done.memories_restored === 'no') result.append(this.unit.backupLink(done.memories, 'the memories'));
      this.glideTo(100);
    } catch (e) {
      result.textContent = '';
      this.unit.error(e.message, this.q('.firmware'));
      // A run that failed after its read-back leaves the old firmware in the backup.
      if (this.readBackDone && e.value && e.value.backup)
        result.append(this.unit.backupLink(e.value.backup, 'the backup'));
    } finally {
      this.q('.check').disabled = false;
    }
  }

  // A progress event of a run on this unit (this page's or another's).
  progress(event) {
    this.q('.progress').hidden = false;
    this.glideTo(event.run_percent);
    this.q('.firmware-stage').textContent = event.stage;
    this.q('.firmware-step').textContent =
      `${event.step === 'write' ? 'Write' : 'Backup (read-back)'}: ${event.percent} %`;
    if (event.step === 'read-back' && event.percent === 100) this.readBackDone = true;
  }
}
