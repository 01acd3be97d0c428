// The fleet page: every site and unit the broker knows, alarms first, kept live through the
// WebSocket. Everything shown comes from the sites through the broker: it is put on the page
// as text only (textContent), never as markup.
import { dayView } from './dayview.js';

const $ = (id) => document.getElementById(id);
const sites = new Map();
// Each unit's day ("SITE\nUNIT"), which comes on its own, not with its site; and its picture as
// last drawn, redrawn when the day or the minute changes.
const days = new Map();
const pictures = new Map();
let brokerUp = true;

async function call(method, path, body) {
  const options = { method, credentials: 'same-origin', headers: {} };
  if (body !== undefined) {
    options.body = JSON.stringify(body);
    options.headers['Content-Type'] = 'application/json';
  }
  const response = await fetch(path, options);
  const value = await response.json().catch(() => ({}));
  if (!response.ok) {
    const error = new Error(value.error || response.statusText);
    error.status = response.status;
    throw error;
  }
  return value;
}

function ago(iso) {
  if (!iso) return 'never';
  const seconds = Math.max(0, Math.round((Date.now() - Date.parse(iso)) / 1000));
  if (seconds < 90) return `${seconds} s ago`;
  if (seconds < 5400) return `${Math.round(seconds / 60)} min ago`;
  if (seconds < 129600) return `${Math.round(seconds / 3600)} h ago`;
  return `${Math.round(seconds / 86400)} days ago`;
}

function keyingText(unit, siteStatus) {
  if (siteStatus !== 'online') return `site ${siteStatus}; last keyed ${ago(unit.last_keyed)}`;
  const state = unit.connection !== 'connected' ? (unit.keying || 'away') : (unit.keying || unit.connection);
  return `${state}, last keyed ${ago(unit.last_keyed)}`;
}

// "heard 3 min ago by KM3T-2 at 15 dB" where the site reads a spot feed.
function heardText(unit) {
  const last = unit.last_heard;
  const by = last ? ` by ${last.spotter} at ${last.snr} dB` : '';
  const call = unit.beacon_call ? `${unit.beacon_call} ` : '';
  if (unit.on_air === 'heard') return `${call}heard ${ago(last && last.time)}${by}`;
  if (unit.on_air === 'unheard') return `${call}not heard on air; last heard ${ago(last && last.time)}${by}`;
  return `${call}on air unknown; last heard ${ago(last && last.time)}${by}`;
}

function showHeard(element, unit) {
  element.hidden = !unit.on_air;
  element.classList.toggle('unheard', unit.on_air === 'unheard');
  if (unit.on_air) element.textContent = heardText(unit);
}

function dayPicture(key) {
  const day = days.get(key);
  if (!day) return null;
  const minute = Math.floor(Date.now() / 60000);
  const drawn = pictures.get(key);
  if (drawn && drawn.day === day && drawn.minute === minute) return drawn.element;
  const element = dayView(day);
  pictures.set(key, { day, minute, element });
  return element;
}

function showDay(box, key) {
  const picture = dayPicture(key);
  box.hidden = !picture;
  if (picture && box.firstChild !== picture) box.replaceChildren(picture);
  if (!picture) { box.replaceChildren(); pictures.delete(key); }
}

function unitView(unit, siteName, siteStatus) {
  const root = $('unit-template').content.firstElementChild.cloneNode(true);
  root.dataset.unit = unit.unit;
  root.classList.toggle('alarm', !!unit.alarm);
  root.classList.toggle('idle', unit.keying === 'idle');
  root.querySelector('.title').textContent = `${unit.model || 'unit'} S/N ${unit.serial || unit.unit}`;
  const keying = root.querySelector('.keying');
  keying.textContent = keyingText(unit, siteStatus);
  keying.dataset.lastKeyed = unit.last_keyed || '';
  showHeard(root.querySelector('.heard'), unit);
  showDay(root.querySelector('.day-box'), `${siteName}\n${unit.unit}`);
  root.querySelector('.identity').textContent =
    `${unit.port || '?'}, firmware ${unit.firmware || '?'}, ${unit.connection}`;
  const list = root.querySelector('.memories');
  for (const memory of unit.memories || []) {
    if (!memory.text) continue;
    const item = document.createElement('li');
    item.value = memory.slot;
    item.textContent = memory.repeat ? `${memory.text} (every ${memory.repeat} s)` : memory.text;
    list.append(item);
  }
  return root;
}

function siteView(site) {
  const root = $('site-template').content.firstElementChild.cloneNode(true);
  root.dataset.site = site.name;
  root.classList.toggle('alarm', !!site.alarm);
  root.classList.toggle('offline', site.status !== 'online');
  root.querySelector('.name').textContent = site.name;
  root.querySelector('.status').textContent = site.status;
  const units = root.querySelector('.units');
  for (const unit of site.units || []) units.append(unitView(unit, site.name, site.status));
  return root;
}

function render() {
  const list = [...sites.values()].sort((a, b) =>
    (b.alarm - a.alarm) || a.name.localeCompare(b.name));
  $('sites').replaceChildren(...list.map(siteView));
  let units = 0;
  let alarms = 0;
  for (const site of list) {
    for (const unit of site.units || []) { units += 1; if (unit.alarm) alarms += 1; }
  }
  $('summary').textContent = `${list.length} sites, ${units} units, ${alarms} in alarm`;
  $('broker').hidden = brokerUp;
}

// Many sites' changes in a burst are drawn once, a tenth of a second after the first.
let drawing = false;
function renderSoon() {
  if (drawing) return;
  drawing = true;
  setTimeout(() => { drawing = false; render(); }, 100);
}

// The unit's day box, where the unit is shown.
function dayBox(site, unit) {
  for (const element of document.querySelectorAll('.site .unit')) {
    if (element.dataset.unit === unit && element.closest('.site').dataset.site === site)
      return element.querySelector('.day-box');
  }
  return null;
}

function takeDay(event) {
  if (typeof event.site !== 'string' || typeof event.unit !== 'string') return;
  const key = `${event.site}\n${event.unit}`;
  if (event.day && typeof event.day === 'object') days.set(key, event.day);
  else days.delete(key);
  const box = dayBox(event.site, event.unit);
  if (box) showDay(box, key);
}

// The days move on with the time: each picture is drawn again every minute.
setInterval(() => {
  for (const element of document.querySelectorAll('.site .unit')) {
    showDay(element.querySelector('.day-box'),
      `${element.closest('.site').dataset.site}\n${element.dataset.unit}`);
  }
}, 60 * 1000);

// "last keyed ... ago" goes on counting between messages: one pass over the shown units.
setInterval(() => {
  for (const element of document.querySelectorAll('.site .unit .keying')) {
    const site = sites.get(element.closest('.site').dataset.site);
    const name = element.closest('.unit').dataset.unit;
    const unit = site && (site.units || []).find((u) => u.unit === name);
    if (!unit) continue;
    element.textContent = keyingText(unit, site.status);
    const heard = element.parentElement.querySelector('.heard');
    if (heard) showHeard(heard, unit);
  }
}, 1000);

function listen() {
  const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
  const socket = new WebSocket(`${scheme}//${location.host}/api/events`);
  socket.addEventListener('message', (message) => {
    let event;
    try { event = JSON.parse(message.data); } catch (e) { return; }
    if (event.event === 'site' && typeof event.name === 'string') {
      if (event.site && event.site.name) sites.set(event.name, event.site);
      else sites.delete(event.name);
    } else if (event.event === 'day') {
      takeDay(event);
      return;
    } else if (event.event === 'broker') {
      brokerUp = !!event.connected;
    } else {
      return;
    }
    renderSoon();
  });
  // What changed between the first load and the socket's opening is fetched once more.
  socket.addEventListener('open', async () => {
    try { load(await call('GET', '/api/fleet')); } catch (e) { /* the socket's close retries */ }
  });
  socket.addEventListener('close', () => setTimeout(start, 2000));
}

function load(fleet) {
  sites.clear();
  days.clear();
  for (const site of fleet.sites) {
    sites.set(site.name, site);
    for (const unit of site.units || []) {
      if (unit.day && typeof unit.day === 'object') days.set(`${site.name}\n${unit.unit}`, unit.day);
    }
  }
  for (const key of [...pictures.keys()]) if (!days.has(key)) pictures.delete(key);
  brokerUp = fleet.broker;
  render();
}

function showLogin(shown) {
  $('login').hidden = !shown;
  $('logout').hidden = shown;
}

async function start() {
  let fleet;
  try {
    fleet = await call('GET', '/api/fleet');
  } catch (e) {
    if (e.status === 401) { showLogin(true); return; }
    setTimeout(start, 2000);
    return;
  }
  showLogin(false);
  load(fleet);
  listen();
  pollOnce();
}

// A wall display that only listens fetches the fleet now and then: that renews its session's
// cookie (and puts right anything the socket missed).
let polling = false;
function pollOnce() {
  if (polling) return;
  polling = true;
  setInterval(async () => {
    try { load(await call('GET', '/api/fleet')); } catch (e) { if (e.status === 401) showLogin(true); }
  }, 5 * 60 * 1000);
}

$('login').addEventListener('submit', async (e) => {
  e.preventDefault();
  $('login-error').textContent = '';
  try {
    await call('POST', '/api/login', { password: $('password').value });
    $('password').value = '';
    start();
  } catch (error) {
    $('login-error').textContent = error.message;
  }
});

$('logout').addEventListener('click', async () => {
  try { await call('POST', '/api/logout', {}); } catch (e) { /* logged out already */ }
  location.reload();
});

start();
