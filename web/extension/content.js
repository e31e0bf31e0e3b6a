// Relays between the bank's page and the extension's background. The page
// library opens each card object with one message on the page's window
// that carries nothing but a MessageChannel port: everything after that
// (arguments, PINs the page passes, results) goes over that private port,
// which only the library and this script hold, so a script that merely
// listens to the page's messages hears none of it.
'use strict';

(() => {
  const api = typeof browser !== 'undefined' ? browser : chrome;
  const PAGE = 'quorvel-atm-page';
  const LOST = {type: 'error', code: 'session-lost',
                message: 'The card program stopped; the next call starts it again.'};

  let background = null;  // the port to the background, opened on first use
  let cards = 0;
  const channels = new Map();  // card -> the library's port for it
  const waiting = new Set();   // "card:seq" while the background has it
  const lost = new Set();      // card objects whose host ended while they were idle

  function answer(card, seq, reply) {
    const port = channels.get(card);
    if (port) port.postMessage({seq, reply});
  }

  function toBackground() {
    if (background) return background;
    const port = api.runtime.connect({name: 'quorvel-atm'});
    const used = new Set();
    port.onMessage.addListener(({card, seq, reply}) => {
      if (!waiting.delete(`${card}:${seq}`)) return;
      answer(card, seq, reply);
    });
    port.onDisconnect.addListener(() => {
      // The background stopped (the extension reloaded, or the browser
      // stopped its worker), and the host with it: calls waiting are lost,
      // and every other card object that used it learns so on its next call.
      if (background === port) background = null;
      for (const key of waiting.keys()) {
        const [card, seq] = key.split(':').map(Number);
        used.delete(card);
        answer(card, seq, LOST);
      }
      waiting.clear();
      for (const card of used) lost.add(card);
    });
    port.used = used;
    background = port;
    return port;
  }

  function relay(card, {seq, op, member, args, writes}) {
    if (op === 'ping') {
      answer(card, seq, {type: 'pong'});
      return;
    }
    if (lost.delete(card)) {
      answer(card, seq, Object.assign({unsent: true}, LOST));
      return;
    }
    try {
      const port = toBackground();
      port.used.add(card);
      waiting.add(`${card}:${seq}`);
      port.postMessage({card, seq, op, member, args, writes});
    } catch (error) {
      waiting.delete(`${card}:${seq}`);
      answer(card, seq, {type: 'error', code: 'session-lost', message: 'The extension was reloaded.'});
    }
  }

  window.addEventListener('message', (event) => {
    if (event.source !== window || !event.data || event.data.channel !== PAGE) return;
    if (event.data.op !== 'connect' || !event.ports || event.ports.length !== 1) return;
    const card = ++cards;
    const port = event.ports[0];
    channels.set(card, port);
    port.onmessage = (message) => {
      if (message.data && typeof message.data === 'object') relay(card, message.data);
    };
  });
})();
