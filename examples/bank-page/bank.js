// The sample internet-ATM page: the steps a bank's page takes with the
// customer's chip card, one button each, and a log of what every call
// returned. Plain JavaScript, no framework, no build step: copy what you
// need.
//
// The card object comes from the page library (quorvel-atm.js):
//   - its methods are async and resolve to a result code: 0 is success,
//     anything else an error whose text ErrorInfo holds ("IE Url No
//     Support! (5004)"); GetComVersion resolves to the version text;
//   - properties are read and written with plain syntax; a written value
//     travels with the next method call, a read shows what the last reply
//     carried;
//   - when the extension or the card program cannot be reached, the call
//     rejects with a QuorvelAtmError (error.code, error.message) instead.
// Every member is listed in docs/members.md.
'use strict';

(() => {
  // ---- Your server ------------------------------------------------------
  //
  // Only the bank's server makes the session key of a login and the
  // identifiers of a transaction, and only it can check what the card
  // computed. In this kit a small test server answers under this path;
  // put your own there.
  const BANK_SERVER = '/bank-server/';

  // Asks the server to prepare a transaction. It answers with the values
  // the card program needs from the bank: `session` (nono and SessionKey,
  // which open the session key) and `fields` (PCode, FdId, FdChkCode,
  // ServerDateTime, as the transaction needs them).
  async function prepareOnServer(kind, request) {
    const reply = await fetch(BANK_SERVER + kind, {
      method: 'POST',
      headers: {'content-type': 'application/json'},
      body: JSON.stringify(request),
    });
    if (!reply.ok) throw new Error(`the bank's server answered ${reply.status}`);
    return reply.json();
  }

  // What the page forwards to the server once the card computed a
  // transaction authorization code. The server checks EncTAC and
  // SessionTAC with the card's keys and only then carries the transaction
  // out. A real page POSTs these values here, for example
  //   await fetch(BANK_SERVER + kind + '/confirm', {method: 'POST', body: JSON.stringify(values)});
  // This sample shows them instead. None of them is a PIN: the page never
  // keeps or logs one.
  function forwardToServer(kind, values) {
    document.getElementById(`${kind}-to-bank`).textContent = JSON.stringify(values, null, 2);
    addLogLine('server', `to the bank's server (${kind}): IccSeqNo, EncTAC, SessionTAC`);
  }

  // ---- Reader types -----------------------------------------------------
  //
  // SetReaderType says where the customer types the PIN, and so which
  // calls take the PIN as their argument. Where the PIN is typed on the
  // reader's own pad (type 2) the page never asks for it and passes an
  // empty text.
  const READER_TYPES = {
    1: {
      pinFromPage: ['VerifyPIN', 'DoInquiryTAC', 'DoTransferTAC'],
      note: 'The PIN is typed on this computer and passed to VerifyPIN, DoInquiryTAC ' +
            '(checked there, not sent again) and DoTransferTAC (verified again after the ' +
            'confirmation).',
      transfer: 'The card program\'s dialog 轉帳確認 shows the transfer: the customer pulls ' +
                'the card out of the reader, puts it back in and presses 確認 (OK).',
    },
    2: {
      pinFromPage: [],
      note: 'The customer types the PIN on the reader\'s own pad, guided by the card ' +
            'program\'s reader prompt; the page never asks for it.',
      transfer: 'The card program\'s reader prompt shows the transfer; the customer confirms ' +
                'it on the reader.',
    },
    3: {
      pinFromPage: ['VerifyPIN', 'DoTransferTAC'],
      note: 'The PIN is typed on this computer and passed to VerifyPIN and DoTransferTAC; ' +
            'the card program\'s reader prompt hands it to the reader. The inquiry uses ' +
            'the PIN of the last verification.',
      transfer: 'The card program\'s reader prompt shows the transfer; the customer confirms ' +
                'it on the reader.',
    },
  };

  // The card program's failures to open, and what to tell the customer.
  const OPEN_HELP = {
    'page-library-missing': 'This page could not load quorvel-atm.js: serve it from your site.',
    'extension-missing': 'Ask the customer to install or enable the bank\'s browser extension, ' +
                         'then reload the page. (The extension answers only https pages of the ' +
                         'bank\'s domain: on any other page it looks missing too.)',
    'host-missing': 'The card program is not installed for this browser: offer the bank\'s ' +
                    'installer.',
    'version-mismatch': 'The extension and the card program do not match: install both anew.',
    'timeout': 'The card program did not answer in time: try again.',
    'session-lost': 'The card program stopped; the next call starts it again, with a new card ' +
                    'session: connect the driver and the card again.',
  };

  let atm = null;         // the card object, once open
  let readerType = null;  // the reader type in effect (READER_TYPES entry)

  const $ = (id) => document.getElementById(id);

  // ---- The log ----------------------------------------------------------

  // One line of the log; data-call and data-code let a test read it too.
  function addLogLine(kind, text, {member = null, code = null, errorInfo = null} = {}) {
    const item = document.createElement('li');
    item.className = kind;
    if (member !== null) item.dataset.call = member;
    if (code !== null) item.dataset.code = String(code);
    item.append(Object.assign(document.createElement('code'), {textContent: text}));
    if (code !== null) {
      item.append(' → ', Object.assign(document.createElement('b'), {textContent: String(code)}));
    }
    if (errorInfo !== null) {
      item.append(' ', Object.assign(document.createElement('span'), {textContent: errorInfo}));
    }
    $('log').append(item);
    item.scrollIntoView({block: 'nearest'});
  }

  // Calls a method of the card object and logs its result code and
  // ErrorInfo. `shown` stands for the arguments in the log, so that a PIN
  // never appears there. True when the method returned 0.
  async function call(member, args = [], shown = args.map((arg) => JSON.stringify(arg))) {
    const code = await atm[member](...args);
    addLogLine(code === 0 ? 'ok' : 'failed', `${member}(${shown.join(', ')})`,
               {member, code, errorInfo: atm.ErrorInfo});
    return code === 0;
  }

  // Writes a property; it travels with the next call. Values from the
  // bank's server that protect the session (nono, SessionKey) are not shown.
  function write(name, value, {hidden = false} = {}) {
    atm[name] = value;
    const shown = hidden ? '(from the bank\'s server, not shown)' : JSON.stringify(value);
    addLogLine('write', `${name} = ${shown}`);
  }

  function showProblem(code, message) {
    const box = $('install-help');
    box.dataset.code = code;
    box.textContent = `${code}: ${message} ${OPEN_HELP[code] || ''}`;
    box.hidden = false;
  }

  // Runs one step when its button is pressed. Its section tells how it
  // went (data-outcome) and how often it ran (data-runs).
  function step(buttonId, body) {
    const button = $(buttonId);
    const section = button.closest('.step');
    button.addEventListener('click', async () => {
      button.disabled = true;
      let ok = false;
      try {
        if (!atm && buttonId !== 'open') {
          addLogLine('failed', 'Open the card program first (step 1).');
        } else {
          ok = await body();
        }
      } catch (error) {
        // A transport failure (QuorvelAtmError) or the bank's server.
        const code = error.code || error.name;
        addLogLine('failed', error.message, {code});
        if (error.code) showProblem(error.code, error.message);
      } finally {
        section.dataset.outcome = ok ? 'ok' : 'failed';
        section.dataset.runs = String(Number(section.dataset.runs || 0) + 1);
        button.disabled = false;
      }
    });
  }

  // ---- The PIN ----------------------------------------------------------

  // Shows a PIN field beside each call that takes the PIN from the page
  // for the reader type in effect, and the reader's note beside the others.
  // Whatever a field held is dropped.
  function showPinFields() {
    for (const [sectionId, member] of [['step-verify-pin', 'VerifyPIN'],
                                       ['step-inquiry', 'DoInquiryTAC'],
                                       ['step-transfer', 'DoTransferTAC']]) {
      const fromPage = readerType.pinFromPage.includes(member);
      const field = $(sectionId).querySelector('.pin');
      field.hidden = !fromPage;
      field.querySelector('input').value = '';
      const onReader = $(sectionId).querySelector('.pin-on-reader');
      if (onReader) onReader.hidden = fromPage;
    }
    $('reader-type-note').textContent = readerType.note;
    $('transfer-note').textContent = readerType.transfer;
  }

  // The PIN argument of one call: read from its field at the moment of the
  // call, the field emptied at once. The page keeps no copy.
  function takePin(member, inputId) {
    if (!readerType.pinFromPage.includes(member)) return {pin: '', shown: '""'};
    const input = $(inputId);
    const pin = input.value;
    input.value = '';
    return {pin, shown: '<the PIN, not shown>'};
  }

  // The first `count` of a numbered family of properties (Reader0..Reader9,
  // AccountNo0..AccountNo7, TACLog0..TACLog9), as an array.
  function numbered(prefix, count, most) {
    return Array.from({length: Math.min(count, most)}, (_, i) => atm[prefix + i]);
  }

  function needReaderType() {
    if (readerType) return true;
    addLogLine('failed', 'Set the reader type first (step 4).');
    return false;
  }

  // ---- The steps --------------------------------------------------------

  step('open', async () => {
    $('install-help').hidden = true;
    if (!window.QuorvelAtm) {
      showProblem('page-library-missing', 'The page library is not loaded.');
      return false;
    }
    try {
      atm = await QuorvelAtm.open();
    } catch (error) {
      if (!(error instanceof QuorvelAtm.QuorvelAtmError)) throw error;
      addLogLine('failed', 'QuorvelAtm.open()',
                 {member: 'open', code: error.code, errorInfo: error.message});
      showProblem(error.code, error.message);
      return false;
    }
    addLogLine('ok', 'QuorvelAtm.open()', {member: 'open', code: 'opened'});
    const version = await atm.GetComVersion();  // the only method that gives a text
    addLogLine('ok', 'GetComVersion()', {member: 'GetComVersion', code: version});
    $('version').textContent = version;
    return true;
  });

  step('connect-driver', () => call('ConnectDriver'));

  step('list-readers', async () => {
    if (!await call('ListReadersName')) return false;
    const names = numbered('Reader', atm.ReaderCount, 10);
    $('reader').replaceChildren(...names.map((name) => new Option(name, name)));
    return true;
  });

  step('set-reader-type', async () => {
    const type = document.querySelector('input[name="reader-type"]:checked').value;
    write('ReaderName', $('reader').value);
    if (!await call('SetReaderType', [type])) return false;
    readerType = READER_TYPES[type];
    showPinFields();
    return true;
  });

  step('connect-card', () => call('ConnectCard'));

  step('read-basic-data', async () => {
    if (!await call('ReadBasicData')) return false;
    const accounts = numbered('AccountNo', atm.AccountCount, 8);
    const data = $('card-data');
    data.querySelector('[data-field="IssuerBankNo"]').textContent = atm.IssuerBankNo;
    data.querySelector('[data-field="CardNo"]').textContent = atm.CardNo;
    data.querySelector('[data-field="accounts"]').textContent = accounts.join(', ');
    $('account').replaceChildren(...accounts.map((account) => new Option(account, account)));
    return true;
  });

  step('verify', async () => {
    if (!needReaderType()) return false;
    const {pin, shown} = takePin('VerifyPIN', 'verify-pin');
    return call('VerifyPIN', [pin], [shown]);
  });

  // Both transactions: the server prepares, the page writes the inputs,
  // the card computes the code, the page forwards what the server checks.
  async function transaction(kind, member, pinInputId, inputs) {
    if (!needReaderType()) return false;
    const {session, fields} = await prepareOnServer(kind, inputs);
    for (const [name, value] of Object.entries(session)) write(name, value, {hidden: true});
    for (const [name, value] of Object.entries({...fields, ...inputs})) write(name, value);
    const {pin, shown} = takePin(member, pinInputId);
    if (!await call(member, [pin], [shown])) return false;
    forwardToServer(kind, {
      ...fields, ...inputs, CardNo: atm.CardNo,
      IccSeqNo: atm.IccSeqNo, EncTAC: atm.EncTAC, SessionTAC: atm.SessionTAC,
    });
    return true;
  }

  step('inquiry', () => transaction('inquiry', 'DoInquiryTAC', 'inquiry-pin', {
    AccountNo: $('account').value,
  }));

  step('transfer', () => transaction('transfer', 'DoTransferTAC', 'transfer-pin', {
    AccountNo: $('account').value,
    InBankNo: $('in-bank').value,
    InAccountNo: $('in-account').value,
    Amount: $('amount').value,
  }));

  step('read-tac-log', async () => {
    if (!await call('ReadTACLog')) return false;
    $('tac-log').replaceChildren(...numbered('TACLog', 10, 10).map((entry) => {
      return Object.assign(document.createElement('li'), {textContent: entry});
    }));
    return true;
  });

  step('disconnect', async () => {
    const card = await call('DisconnectCard');
    const driver = await call('DisconnectDriver');
    return card && driver;
  });
})();
