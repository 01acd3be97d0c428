// The page: log in, list the units, keep them live through the WebSocket of events.
import { api, ApiError } from './api.js';
import { UnitView } from './unitview.js';
import { showTokens } from './tokensview.js';
import { offerSetup, watchSetup } from './setupview.js';

const views = new Map();
const $ = (id) => document.getElementById(id);

function showLogin(shown) {
  $('login').hidden = !shown;
  $('logout').hidden = shown;
  if (!shown) $('setup').hidden = true;
}

function listen() {
  const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
  const socket = new WebSocket(`${scheme}//${location.host}/api/events`);
  socket.addEventListener('message', (message) => {
    const event = JSON.parse(message.data);
    const view = views.get(event.port);
    if (!view) return;
    if (event.event === 'state') view.stateEvent(event);
    else if (event.event === 'unit') view.summary({ ...event, state: view.state, since: view.since });
    else if (event.event === 'echo') view.echo(event.character);
    else if (event.event === 'keying') view.keyingEvent(event);
    else if (event.event === 'firmware') view.firmwareEvent(event);
    else if (event.event === 'on_air') view.heard.summary(event);
    else if (event.event === 'heard') view.heard.spot(event);
  });
  socket.addEventListener('close', () => setTimeout(start, 2000));
}

async function start() {
  let units;
  try {
    units = await api.units();
  } catch (e) {
    if (e instanceof ApiError && e.status === 401) {
      // No password yet: it may be set here, or the server refuses every login and the page
      // says why.
      const noPassword = e.value && e.value.password_set === false;
      if (noPassword && (await offerSetup())) return;
      showLogin(true);
      if (noPassword) $('login-error').textContent = e.message;
      return;
    }
    setTimeout(start, 2000);
    return;
  }
  showLogin(false);
  showTokens($('tokens'));
  $('no-units').hidden = units.length > 0;
  for (const summary of units) {
    let view = views.get(summary.port);
    if (!view) {
      view = new UnitView(summary, $('unit-template'), $('memory-template'));
      views.set(summary.port, view);
      $('units').append(view.root);
    } else {
      view.summary(summary);
    }
    if (summary.state === 'connected') view.load();
  }
  listen();
}

$('login').addEventListener('submit', async (e) => {
  e.preventDefault();
  $('login-error').textContent = '';
  try {
    await api.login($('password').value);
    $('password').value = '';
    start();
  } catch (error) {
    $('login-error').textContent = error.message;
  }
});

watchSetup(start, (message) => {
  $('setup').hidden = true;
  showLogin(true);
  $('login-error').textContent = message;
});

$('logout').addEventListener('click', async () => {
  try { await api.logout(); } catch (e) { /* logged out already */ }
  location.reload();
});

start();
