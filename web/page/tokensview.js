// The API tokens, by their id and when each was made (the server never holds a token itself),
// each with a button that revokes it; a WebSocket opened with a revoked token is closed.
import { api } from './api.js';

export async function showTokens(root) {
  const list = root.querySelector('.token-list');
  const error = root.querySelector('.error');
  error.textContent = '';
  let tokens;
  try {
    tokens = await api.tokens();
  } catch (e) {
    error.textContent = e.message;
    return;
  }
  root.hidden = false;
  list.replaceChildren();
  root.querySelector('.no-tokens').hidden = tokens.length > 0;
  for (const token of tokens) {
    const item = document.createElement('li');
    const name = document.createElement('code');
    name.textContent = token.id;
    const made = document.createElement('span');
    made.textContent = token.created ? ` made ${token.created} ` : ' ';
    const revoke = document.createElement('button');
    revoke.type = 'button';
    revoke.className = 'revoke';
    revoke.textContent = 'Revoke';
    revoke.addEventListener('click', async () => {
      try {
        await api.revokeToken(token.id);
      } catch (e) {
        error.textContent = e.message;
      }
      showTokens(root);
    });
    item.append(name, made, revoke);
    item.dataset.id = token.id;
    list.append(item);
  }
}
