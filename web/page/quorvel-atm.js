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
  const EXTENSION_WAIT_MS = 1500;
  const HOST_WAIT_MS = 20000;

  class QuorvelAtmError extends Error {
    constructor(code, message) {
      super(message);
      this.name = 'QuorvelAtmError';
      this.code = code;
    }
  }

  // A card object's own conversation with the extension: a MessageChannel
  // whose other end goes to the extension's content script in the one
  // message this library posts on the page's window (it carries nothing
  // else). Arguments, written values and replies pass over the channel,
  // which no other script of the page hears. Returns send(message, waitMs).
  function connect() {
    const channel = new MessageChannel();
    const port = channel.port1;
    const waiting = new Map();
    let seq = 0;
    port.onmessage = (event) => {
      const data = event.data;
      const resolve = data && waiting.get(data.seq);
      if (!resolve) return;
      waiting.delete(data.seq);
      resolve(data.reply);
    };
    window.postMessage({channel: PAGE, op: 'connect'}, window.location.origin, [channel.port2]);
    return function send(message, waitMs) {
      const id = ++seq;
      return new Promise((resolve) => {
        waiting.set(id, resolve);
        if (waitMs) {
          setTimeout(() => {
            if (waiting.delete(id)) resolve({type: 'error', code: 'no-answer'});
          }, waitMs);
        }
        port.postMessage(Object.assign({seq: id}, message));
      });
    };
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
      case 'origin-refused':
        return new QuorvelAtmError('origin-refused',
            'This page is not one of the bank\'s pages (its scheme, host and port): ' +
            'it cannot use the card.');
      case 'no-answer':
        return new QuorvelAtmError('timeout', 'The card program did not answer in time.');
      default:
        return new TypeError(reply.message || 'The card program refused the call.');
    }
  }

  // What a member takes from the page: what the plug-in converts (a text,
  // a number, a boolean, null or nothing). Anything else is refused here,
  // before it is sent.
  function checkValue(value, what) {
    const type = typeof value;
    if (value === null || value === undefined || type === 'string' || type === 'number' ||
        type === 'boolean') {
      return;
    }
    throw new TypeError(what + ' must be a text, a number, a boolean or null, not ' +
                        (Array.isArray(value) ? 'an array' : 'a value of type ' + type) + '.');
  }

  async function open() {
    const send = connect();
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
        args.forEach((value, i) => checkValue(value, name + '\'s argument ' + (i + 1)));
        const sent = writes.splice(0);
        const reply = await send({op: 'call', member: name, args, writes: sent});
        // Refused before it reached the card program (too large): the
        // written values wait for the next call, as if this one had not
        // been made.
        if (reply.unsent && reply.code !== 'session-lost') writes.unshift(...sent);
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
        checkValue(value, String(name));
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
