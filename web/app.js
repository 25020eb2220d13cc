// A small page that exercises the shell's bridge: it publishes its chrome state, sets the
// interface preferences, answers save requests and shows every event it receives.
'use strict';

const channel = window.webkit?.messageHandlers?.kadrix;
const log = document.getElementById('log');
const facts = document.getElementById('facts');
const scopeID = crypto.randomUUID();
let nextID = 1;

function show(name, detail) {
  const item = document.createElement('li');
  item.textContent = `${new Date().toLocaleTimeString()} ${name} ${JSON.stringify(detail)}`;
  log.prepend(item);
}

function fact(label, value) {
  const dt = document.createElement('dt');
  dt.textContent = label;
  const dd = document.createElement('dd');
  dd.textContent = value;
  facts.append(dt, dd);
}

function post(message) {
  if (!channel) return;
  channel.postMessage(message);
}

function request(operation, fields = {}) {
  const id = `r${nextID++}`;
  post({operation, id, ...fields});
  return id;
}

function publishChrome() {
  post({operation: 'updateChrome', state: {
    version: 1, scopeID, screen: 'home', page: 'home', title: 'Trevolin',
    modalOpen: false, closing: false, canUndo: false, canRedo: false, playing: false,
    loop: true, expanded: false, playbackVisible: false, activeTool: 'movement',
    communityTab: 'templates'}});
}

for (const name of ['kadrix-native-result', 'kadrix-chrome-action', 'kadrix-content-action',
                    'kadrix-community-search', 'kadrix-open-plugin', 'kadrix-native-active',
                    'kadrix-auth-changed', 'kadrix-chrome-import']) {
  window.addEventListener(name, event => show(name, event.detail));
}

// Saves when the shell asks (before the window closes or is minimised).
window.addEventListener('kadrix-flush-request', event => {
  const saves = Number(localStorage.getItem('saves') || 0) + 1;
  localStorage.setItem('saves', String(saves));
  show('kadrix-flush-request', event.detail);
  window.dispatchEvent(new CustomEvent('kadrix-flush-result', {detail: {id: event.detail.id, ok: true}}));
});

document.querySelectorAll('[data-theme]').forEach(button => button.addEventListener('click', () => {
  request('setPreferences', {preferences: {theme: button.dataset.theme, language: 'en', accent: 'blue'}});
}));
document.getElementById('open-link').addEventListener('click', () => {
  request('openExternal', {url: 'https://trevolin.app/'});
});
document.getElementById('save-now').addEventListener('click', () => {
  localStorage.setItem('saves', String(Number(localStorage.getItem('saves') || 0) + 1));
  show('saved', {saves: localStorage.getItem('saves')});
});

// The backend and sign-in: outcomes arrive as results and "kadrix-auth-changed" in the log.
document.getElementById('backend').addEventListener('submit', event => {
  event.preventDefault();
  request('configureBackend', {baseUrl: document.getElementById('backend-origin').value});
});
document.querySelectorAll('[data-login]').forEach(button => button.addEventListener('click', () => {
  request(button.dataset.login);
}));
document.getElementById('whoami').addEventListener('click', () => {
  request('apiRequest', {path: '/api/account'});
});
document.getElementById('logout').addEventListener('click', () => {
  request('apiRequest', {path: '/api/logout', method: 'POST'});
});

const status = document.getElementById('status');
if (channel) {
  status.textContent = 'Running inside the Trevolin shell.';
  fact('origin', location.origin);
  fact('native chrome flag', String(window.__kadrixNativeChrome));
  fact('scope', scopeID);
  fact('saves so far', localStorage.getItem('saves') || '0');
  publishChrome();
  post({operation: 'pluginLinksReady'});
} else {
  status.textContent = 'Open this page in the Trevolin shell to use the bridge.';
}
