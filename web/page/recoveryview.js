// The recovery of a unit whose port answers only its bootloader: the model (the unit cannot say
// it) and a firmware file are checked by the server, then written after a confirmation, the
// flash read back into a new backup first.
import { api } from './api.js';

export class RecoveryView {
  constructor(unit) {
    this.unit = unit;
    this.q = unit.q;
    this.running = false;
    this.done = false;
    this.q('.recover-form').addEventListener('submit', (e) => { e.preventDefault(); this.check(); });
    this.q('.recover-confirm').addEventListener('click', () => this.recover());
  }

  // Offered while the unit answers only its bootloader; a run and its result stay in sight.
  offer(offered) {
    this.q('.recovery').hidden = !(offered || this.running || this.done);
    this.q('.recover-form').hidden = !offered || this.running;
  }

  async check() {
    const file = this.q('.recover-hex').files[0];
    const model = this.q('.recover-model').value.trim();
    this.q('.recover-question').textContent = '';
    this.q('.recover-confirm').hidden = true;
    const form = this.q('.recover-form');
    if (!model) { this.unit.error("Give the model on the unit's label first.", form); return; }
    if (!file) { this.unit.error('Choose a firmware file first.', form); return; }
    this.hex = await file.text();
    this.name = file.name;
    this.model = model;
    const checked =
      await this.unit.run(api.recover(this.unit.port, this.hex, file.name, model, false), form);
    if (!checked) return;
    this.q('.recover-confirm').hidden = false;
    this.q('.recover-question').textContent =
      `${file.name}: ${checked.bytes} bytes for the ${checked.model} that answers only its ` +
      `bootloader. ${checked.question}`;
  }

  async recover() {
    this.q('.recover-confirm').hidden = true;
    this.q('.recover-question').textContent = '';
    this.running = true;
    this.offer(false);
    this.unit.error('');
    const result = this.q('.recover-result');
    result.textContent = 'Reading back, then writing through the bootloader. Keep the unit powered.';
    try {
      const done = await api.recover(this.unit.port, this.hex, this.name, this.model, true);
      result.replaceChildren(`Recovered: ${done.model} S/N ${done.serial}, firmware ${done.firmware}.`);
      if (done.backup_note) result.append(` ${done.backup_note}`);
      if (done.backup) result.append(this.unit.backupLink(done.backup, 'the flash read back'));
      this.done = true;
      await this.unit.load();
    } catch (e) {
      result.textContent = '';
      this.unit.error(e.message, this.q('.recover-result'));
      if (e.value && e.value.backup) result.append(this.unit.backupLink(e.value.backup, 'the flash read back'));
    } finally {
      this.running = false;
      this.unit.showState();
    }
  }

  stage(text) { this.q('.recover-stage').textContent = text; }
}
