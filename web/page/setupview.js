// The first password, set on the page while the server has none: offered in place of the login
// when the server says this browser may set it (on the server's own machine, with the set-up
// code of its log). Once it is stored the browser is logged in.
import { api } from './api.js';

const $ = (id) => document.getElementById(id);

async function needed() {
  try {
    return (await api.setupNeeded()).needed === true;
  } catch (e) {
    return false;
  }
}

// Shows the set-up form in place of the login when it is open to this browser; true then.
export async function offerSetup() {
  const open = await needed();
  $('setup').hidden = !open;
  $('login').hidden = open;
  return open;
}

// loggedIn runs once the password is stored; closed(message) when set-up closed meanwhile.
export function watchSetup(loggedIn, closed) {
  $('setup').addEventListener('submit', async (e) => {
    e.preventDefault();
    const error = $('setup-error');
    error.textContent = '';
    if ($('new-password').value !== $('repeat-password').value) {
      error.textContent = 'The two passwords differ.';
      return;
    }
    try {
      await api.setup($('setup-code').value, $('new-password').value);
    } catch (failure) {
      error.textContent = failure.message;
      if (!(await needed())) closed(failure.message);
      return;
    }
    for (const id of ['setup-code', 'new-password', 'repeat-password']) $(id).value = '';
    loggedIn();
  });
}
