// The JSON API of vesk-web, as the page uses it: every call sends the session cookie, and a
// refusal comes back as an Error carrying the server's own message.
export class ApiError extends Error {
  constructor(status, message, value) {
    super(message);
    this.status = status;
    this.value = value; // the whole answer: a failed firmware run names its backup in it
  }
}

async function call(method, path, body, type = 'application/json') {
  const options = { method, credentials: 'same-origin', headers: {} };
  if (body !== undefined) {
    options.body = type === 'application/json' ? JSON.stringify(body) : body;
    options.headers['Content-Type'] = type;
  }
  const response = await fetch(path, options);
  const text = await response.text();
  let value = text;
  if ((response.headers.get('Content-Type') || '').startsWith('application/json') && text)
    value = JSON.parse(text);
  if (!response.ok)
    throw new ApiError(response.status, (value && value.error) || response.statusText, value);
  return value;
}

export const api = {
  login: (password) => call('POST', '/api/login', { password }),
  logout: () => call('POST', '/api/logout', {}),
  setupNeeded: () => call('GET', '/api/setup'),
  setup: (code, password) => call('POST', '/api/setup', { code, password }),
  units: () => call('GET', '/api/units'),
  tokens: () => call('GET', '/api/tokens'),
  revokeToken: (id) => call('DELETE', `/api/tokens/${encodeURIComponent(id)}`),
  info: (n) => call('GET', `/api/units/${n}`),
  log: (n, since) => call('GET', `/api/units/${n}/log?since=${encodeURIComponent(since)}`),
  memories: (n) => call('GET', `/api/units/${n}/memories`),
  heard: (n, since) => call('GET', `/api/units/${n}/heard?since=${encodeURIComponent(since)}`),
  storeMemory: (n, m, text, repeat) =>
    call('PUT', `/api/units/${n}/memories/${m}`, { text, repeat }),
  play: (n, m) => call('POST', `/api/units/${n}/play/${m}`, {}),
  // speed and tone when given; the unit's knob and its tone otherwise.
  send: (n, text, speed, tone) => call('POST', `/api/units/${n}/send`, {
    text, ...(speed ? { speed } : {}), ...(tone ? { tone } : {}),
  }),
  config: (n, change) => call('PUT', `/api/units/${n}/config`, change),
  importFile: (n, text) => call('PUT', `/api/units/${n}/memory-file`, text, 'text/plain'),
  firmware: (n, hex, name, confirm) =>
    call('POST', `/api/units/${n}/firmware?name=${encodeURIComponent(name)}` +
         `${confirm ? '&confirm=yes' : ''}`, hex, 'application/octet-stream'),
  recover: (n, hex, name, model, confirm) =>
    call('POST', `/api/units/${n}/firmware?recover=yes&model=${encodeURIComponent(model)}` +
         `&name=${encodeURIComponent(name)}${confirm ? '&confirm=yes' : ''}`, hex,
         'application/octet-stream'),
};
