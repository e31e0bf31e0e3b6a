// The extension's background: one native port to the card host, opened on
// the first call and again after it ends. Each frame of a bank page talks
// to it over a port of its own; each request is stamped with the page's
// origin as the browser reports it (the page cannot set it) and a client
// name for its card object, and every reply goes back to the frame that
// asked. When a frame goes away (tab closed, page left), the host is told,
// so that it cancels that page's dialog and forgets it.
'use strict';

const api = typeof browser !== 'undefined' ? browser : chrome;
const HOST = 'quorvel.atm';
const PROTOCOL = '1.0';
const VERSION = api.runtime.getManifest().version;
// The most the host reads in one message (written from the host's own limit).
const MAX_MESSAGE_BYTES = /*@MAX_MESSAGE_BYTES@*/ 65536;

// The host of the moment: its port, its greeting, its calls awaiting a reply
// (id -> {resolve, client}, oldest first), and which host it is.
let host = null;
let hosts = 0;
let nextId = 1;
// Which host served each card object last: a card object whose host ended
// is told so once (session-lost) before it reaches a new one.
const served = new Map();
let frames = 0;

function fail(code, message, extra = {}) {
  return Object.assign({type: 'error', code, message}, extra);
}

const LOST = 'The card program stopped; the next call starts it again.';

function hostEnded(ended) {
  if (host === ended) host = null;
  for (const [, waiter] of ended.pending) {
    // The call's own answer tells this card object; its next call goes on.
    served.delete(waiter.client);
    waiter.resolve(fail('session-lost', LOST));
  }
  ended.pending.clear();
}

function openHost() {
  let port;
  try {
    port = api.runtime.connectNative(HOST);
  } catch (error) {
    return Promise.resolve(fail('host-missing', String(error && error.message || error)));
  }
  const opened = {port, number: ++hosts, pending: new Map(), answered: false};
  host = opened;
  opened.greeted = new Promise((resolve) => {
    port.onMessage.addListener((message) => {
      if (!opened.answered) {
        // The first reply answers the greeting.
        opened.answered = true;
        resolve(message.type === 'hello' ? {ok: true} : fail(message.code, message.message));
        return;
      }
      // The host answers every message in turn: a reply that could not name
      // its call answers the oldest one waiting.
      const id = typeof message.id === 'number' ? message.id : opened.pending.keys().next().value;
      const waiter = opened.pending.get(id);
      if (waiter) {
        opened.pending.delete(id);
        waiter.resolve(message);
      }
    });
    port.onDisconnect.addListener(() => {
      const lastError = api.runtime.lastError;
      const why = lastError && lastError.message || '';
      // A port that closes before the greeting: the host is not there.
      if (!opened.answered) {
        opened.answered = true;
        resolve(fail('host-missing', why || 'The card host could not be started.'));
      }
      hostEnded(opened);
    });
    port.postMessage({type: 'hello', protocol: PROTOCOL, version: VERSION});
  });
  return opened.greeted;
}

// An upper bound of the bytes the browser writes for a message: its JSON
// text, where '<', DEL and the line separators may go as \uXXXX escapes and
// everything else as UTF-8.
function encodedSize(message) {
  const text = JSON.stringify(message);
  let bytes = 0;
  for (let i = 0; i < text.length; ++i) {
    const c = text.charCodeAt(i);
    if (c === 0x3C || c === 0x7F || c === 0x2028 || c === 0x2029) bytes += 6;
    else bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
  }
  return bytes;
}

async function call(request, sender, client) {
  if (served.has(client) && (!host || served.get(client) !== host.number)) {
    // Its host ended while it was not calling: say so once, run nothing.
    served.delete(client);
    return fail('session-lost', LOST, {unsent: true});
  }
  const ready = host ? await host.greeted : await openHost();
  if (!ready.ok) {
    // A host that refused the greeting is let go; the next call starts anew.
    if (host && host.answered) {
      const refused = host;
      host = null;
      refused.port.disconnect();
    }
    return ready;
  }
  const current = host;
  if (!current) return fail('session-lost', LOST, {unsent: true});
  const id = nextId++;
  const message = {
    type: 'call',
    id,
    origin: new URL(sender.origin || sender.url).origin,
    client,
    op: request.op,
    member: request.member,
    args: request.args || [],
    writes: request.writes || [],
  };
  let size;
  try {
    size = encodedSize(message);
  } catch (error) {
    return fail('bad-arguments', 'The call holds a value that cannot be sent.', {unsent: true});
  }
  if (size > MAX_MESSAGE_BYTES) {
    return fail('too-large', `The call is larger than the card program accepts (${MAX_MESSAGE_BYTES} bytes); nothing was sent.`,
                {unsent: true});
  }
  served.set(client, current.number);
  return new Promise((resolve) => {
    current.pending.set(id, {resolve, client});
    try {
      current.port.postMessage(message);
    } catch (error) {
      hostEnded(current);
    }
  });
}

api.runtime.onConnect.addListener((frame) => {
  if (frame.name !== 'quorvel-atm') return;
  const sender = frame.sender;
  // Client names come from the browser's tab and frame and this port: a
  // page cannot name another page's client.
  const prefix = `tab-${sender.tab ? sender.tab.id : 0}-${sender.frameId || 0}/${++frames}.`;
  const used = new Set();
  let connected = true;
  frame.onMessage.addListener((request) => {
    if (!request || !Number.isInteger(request.card)) return;
    const client = prefix + request.card;
    used.add(client);
    call(request, sender, client).then((reply) => {
      if (connected) frame.postMessage({card: request.card, seq: request.seq, reply});
    });
  });
  frame.onDisconnect.addListener(() => {
    // The frame went away (tab closed, page left or reloaded): the host
    // cancels its open dialog, runs none of its waiting calls and forgets
    // it. Their replies find nobody.
    connected = false;
    for (const client of used) served.delete(client);
    if (host && used.size) {
      try {
        host.port.postMessage({type: 'gone', clients: [...used]});
      } catch (error) {
        hostEnded(host);
      }
    }
  });
});
