// Relays between the bank's page and the extension's background: only
// messages the page itself posted, answered only to the page's own origin.
'use strict';

(() => {
  const api = typeof browser !== 'undefined' ? browser : chrome;
  const PAGE = 'quorvel-atm-page';
  const EXTENSION = 'quorvel-atm-extension';

  window.addEventListener('message', (event) => {
    if (event.source !== window || !event.data || event.data.channel !== PAGE) return;
    const {seq, op, member, args, writes} = event.data;
    const answer = (reply) => {
      window.postMessage({channel: EXTENSION, seq, reply}, window.location.origin);
    };
    if (op === 'ping') {
      answer({type: 'pong'});
      return;
    }
    let sent;
    try {
      sent = api.runtime.sendMessage({channel: 'quorvel-atm', op, member, args, writes});
    } catch (error) {
      answer({type: 'error', code: 'session-lost', message: 'The extension was reloaded.'});
      return;
    }
    Promise.resolve(sent).then(
        (reply) => answer(reply || {type: 'error', code: 'session-lost',
                                    message: 'The extension gave no answer.'}),
        () => answer({type: 'error', code: 'session-lost',
                      message: 'The extension gave no answer.'}));
  });
})();
