// The extension's background: one native port to the card host, opened on
// the first call and again after it drops. Each page request is stamped
// with the page's origin as the browser reports it (the page cannot set
// it) and a client name for its tab and frame; every reply goes back to
// the frame that asked.
'use strict';

const api = typeof browser !== 'undefined' ? browser : chrome;
const HOST = 'quorvel.atm';
const PROTOCOL = '1.0';
const VERSION = api.runtime.getManifest().version;

let port = null;
let greeted = null;     // resolves once the host has answered the greeting
let nextId = 1;
const pending = new Map();  // id -> {resolve}

function fail(code, message) {
  return {type: 'error', code, message};
}

function dropPort(reason) {
  port = null;
  greeted = null;
  for (const [, waiter] of pending) {
    waiter.resolve(fail('session-lost', reason));
  }
  pending.clear();
}

function openPort() {
  let hostError = '';
  try {
    port = api.runtime.connectNative(HOST);
  } catch (error) {
    port = null;
    return Promise.resolve(fail('host-missing', String(error && error.message || error)));
  }
  const thisPort = port;
  greeted = new Promise((resolve) => {
    thisPort.onMessage.addListener((message) => {
      if (message.type === 'hello') {
        resolve({ok: true});
        return;
      }
      if (message.type === 'error' && message.id === null && !pending.size) {
        resolve(fail(message.code, message.message));
        return;
      }
      const waiter = pending.get(message.id);
      if (waiter) {
        pending.delete(message.id);
        waiter.resolve(message);
      }
    });
    thisPort.onDisconnect.addListener(() => {
      const lastError = api.runtime.lastError;
      hostError = lastError && lastError.message || '';
      if (port !== thisPort) return;
      // A port that closes before the greeting: the host is not there.
      resolve(fail('host-missing', hostError || 'The card host could not be started.'));
      dropPort('The card host stopped during the call.');
    });
    thisPort.postMessage({type: 'hello', protocol: PROTOCOL, version: VERSION});
  });
  return greeted;
}

async function call(request, sender) {
  let ready = port && greeted ? await greeted : await openPort();
  if (!ready.ok) {
    port = null;
    greeted = null;
    return ready;
  }
  const url = new URL(sender.origin || sender.url);
  const id = nextId++;
  const message = {
    type: 'call',
    id,
    origin: url.origin,
    client: `tab-${sender.tab ? sender.tab.id : 0}-${sender.frameId || 0}`,
    op: request.op,
    member: request.member,
    args: request.args || [],
    writes: request.writes || [],
  };
  return new Promise((resolve) => {
    pending.set(id, {resolve});
    try {
      port.postMessage(message);
    } catch (error) {
      pending.delete(id);
      dropPort(String(error));
      resolve(fail('session-lost', 'The card host stopped during the call.'));
    }
  });
}

api.runtime.onMessage.addListener((request, sender, sendResponse) => {
  if (!request || request.channel !== 'quorvel-atm') return false;
  call(request, sender).then(sendResponse);
  return true;  // the answer comes later
});
