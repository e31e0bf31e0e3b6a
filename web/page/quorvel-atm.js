// The card for a bank's pages, through the browser extension and the card
// host: `await QuorvelAtm.open()` gives an object with every member of the
// plug-in under the same name. Methods are async and resolve to what the
// plug-in's method returns; properties are read and written with plain
// syntax (written values travel with the next call; reads show what the
// last reply carried).
(function () {
  'use strict';

  // Generated from the member table: name -> [kind, readable, writable],
  // kind "m" for a method, "p" for a property.
  const MEMBERS = /*@MEMBERS@*/ {};
  const PAGE = 'quorvel-atm-page';
  const EXTENSION = 'quorvel-atm-extension';
  const EXTENSION_WAIT_MS = 1500;
  const HOST_WAIT_MS = 20000;

  class QuorvelAtmError extends Error {
    constructor(code, message) {
      super(message);
      this.name = 'QuorvelAtmError';
      this.code = code;
    }
  }

  let seq = 0;
  const waiting = new Map();
  window.addEventListener('message', (event) => {
    if (event.source !== window || !event.data || event.data.channel !== EXTENSION) return;
    const resolve = waiting.get(event.data.seq);
    if (!resolve) return;
    waiting.delete(event.data.seq);
    resolve(event.data.reply);
  });

  function send(message, waitMs) {
    const id = ++seq;
    return new Promise((resolve) => {
      waiting.set(id, resolve);
      if (waitMs) {
        setTimeout(() => {
          if (waiting.delete(id)) resolve({type: 'error', code: 'no-answer'});
        }, waitMs);
      }
      window.postMessage(Object.assign({channel: PAGE, seq: id}, message), window.location.origin);
    });
  }

  function browserName() {
    return /Firefox\//.test(navigator.userAgent) ? 'Firefox' : 'Chromium or Google Chrome';
  }

  // A reply that is not a result, as the error the page sees.
  function failure(reply) {
    switch (reply.code) {
      case 'host-missing':
        return new QuorvelAtmError('host-missing',
            'The card program is not installed for ' + browserName() + '.');
      case 'version-mismatch':
        return new QuorvelAtmError('version-mismatch',
            'The browser extension and the card program do not match: install both anew.');
      case 'session-lost':
        return new QuorvelAtmError('session-lost',
            'The card program stopped; the next call starts it again.');
      case 'no-answer':
        return new QuorvelAtmError('timeout', 'The card program did not answer in time.');
      default:
        return new TypeError(reply.message || 'The card program refused the call.');
    }
  }

  async function open() {
    const pong = await send({op: 'ping'}, EXTENSION_WAIT_MS);
    if (pong.type !== 'pong') {
      throw new QuorvelAtmError('extension-missing',
          'The bank\'s browser extension is not installed or not enabled on this page.');
    }
    const values = {};
    const writes = [];

    function take(reply) {
      if (reply.type !== 'result') throw failure(reply);
      Object.assign(values, reply.changed || {});
      return reply.value;
    }

    take(await send({op: 'snapshot'}, HOST_WAIT_MS));

    const methods = {};
    for (const [name, [kind]] of Object.entries(MEMBERS)) {
      if (kind !== 'm') continue;
      methods[name] = async function (...args) {
        const reply = await send({op: 'call', member: name, args, writes: writes.splice(0)});
        return take(reply);
      };
    }

    return new Proxy({}, {
      get(_, name) {
        if (typeof name !== 'string' || !Object.hasOwn(MEMBERS, name)) return undefined;
        const [kind, readable] = MEMBERS[name];
        if (kind === 'm') return methods[name];
        return readable ? values[name] : undefined;
      },
      set(_, name, value) {
        const member = typeof name === 'string' && Object.hasOwn(MEMBERS, name) ? MEMBERS[name] : null;
        if (!member || member[0] !== 'p' || !member[2]) {
          throw new TypeError(String(name) + ' cannot be written.');
        }
        writes.push([name, value]);
        return true;
      },
      has(_, name) {
        return typeof name === 'string' && Object.hasOwn(MEMBERS, name);
      },
      ownKeys() {
        return Object.keys(MEMBERS);
      },
      getOwnPropertyDescriptor(_, name) {
        if (typeof name !== 'string' || !Object.hasOwn(MEMBERS, name)) return undefined;
        return {configurable: true, enumerable: true, writable: true, value: this.get(_, name)};
      },
      deleteProperty(_, name) {
        throw new TypeError(String(name) + ' cannot be deleted.');
      },
    });
  }

  window.QuorvelAtm = Object.freeze({open, QuorvelAtmError});
})();
