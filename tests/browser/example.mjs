// The sample bank page of examples/bank-page in real Chromium with the
// extension and the card host, against the virtual card and the real
// dialogs. A scripted customer presses every step's button, once for each
// reader type: types the card's PIN where the page asks for it, and moves
// the card when the transfer's confirmation dialog asks for that. Each
// step's log lines are printed; every call must return 0, and what the
// page shows and forwards must fit the card in the reader. Without the
// card program installed, the page must say so.
//
//   node example.mjs BUILD_DIR          walk and check, headless
//   node example.mjs BUILD_DIR --show   the page in a Chromium window on
//                                       $DISPLAY, for a developer to press
// Needs the card stack and a display (scripts/test and examples/run give
// both, in a world of their own).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';

import {
  BANK_HOST, confirmByReinsertion, ctl, launch, pageUrl, reinsertCard, scenarioSteps,
  startBankServer, takeBrowserOutput, tempDir, writeExtension,
} from './harness.mjs';

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const build = path.resolve(process.argv[2] || 'build/default');
const show = process.argv.includes('--show');
const hostProgram = path.join(build, 'src/module/quorvel-atm-host');
const cardFile = path.join(root, 'tests/cards/own_state4.ini');
process.env.QVL_BROWSER_HOST = hostProgram;
process.env.QVL_CARD_CTL = path.join(build, 'tools/fisc-card-sim/fisc-card-sim-ctl');
process.env.QVLATM_SETTINGS = path.join(root, 'etc/settings.ini');

// The values of a card file, by section: {Card: {CardNo: ...}, ...}.
function readCardFile(file) {
  const sections = {};
  let section = null;
  for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    const header = line.match(/^\[(\w+)\]/);
    const entry = line.match(/^(\w+)=(.*)$/);
    if (header) sections[(section = header[1])] = {};
    else if (entry && section) sections[section][entry[1]] = entry[2].trim();
  }
  return sections;
}

// What the demo scenario has written before each call, by the call's name.
function writesBeforeCalls(steps) {
  const written = {};
  const before = {};
  for (const step of steps) {
    if (step.op === 'set') written[step.member] = step.args[0];
    if (step.op === 'call') before[step.member] ??= {...written};
  }
  return before;
}

const pick = (values, names) => Object.fromEntries(names.map((name) => [name, values[name]]));

// The bank's server as the sample page meets it (bank.js, prepareOnServer):
// for each transaction the values the demo scenario writes before its
// call (scripts/demo.scn: a session key made for the test key table of
// etc/settings.ini, the transaction's identifiers).
function bankServer(before) {
  const fields = {
    inquiry: pick(before.DoInquiryTAC, ['PCode', 'FdChkCode']),
    transfer: pick(before.DoTransferTAC, ['PCode', 'FdId', 'FdChkCode', 'ServerDateTime']),
  };
  const session = pick(before.DoInquiryTAC, ['nono', 'SessionKey']);
  return (req, res) => {
    const kind = req.method === 'POST' && req.url.match(/^\/bank-server\/(inquiry|transfer)$/)?.[1];
    if (!kind) return false;
    req.resume();
    res.writeHead(200, {'content-type': 'application/json'});
    res.end(JSON.stringify({session, fields: fields[kind]}));
    return true;
  };
}

const card = readCardFile(cardFile);
const before = writesBeforeCalls(scenarioSteps(path.join(root, 'scripts/demo.scn')));
const work = tempDir();
const extensionDir = path.join(work, 'extension');
writeExtension(hostProgram, extensionDir, process.env.QVLATM_SETTINGS);
const {server, port} = await startBankServer(work, path.join(extensionDir, 'quorvel-atm.js'), {
  site: path.join(root, 'examples'), handle: bankServer(before),
});
const url = pageUrl('chromium', BANK_HOST, port, '/bank-page/index.html');
const options = {work, extensionDir, hostPath: hostProgram, port};

// Presses a step's button, does `during` meanwhile (the customer at a
// dialog), and waits for the step to end. Gives its outcome and the log
// lines it added.
async function press(page, button, during = null) {
  const runsOf = (id) => Number(document.getElementById(id).closest('.step').dataset.runs || 0);
  const runs = await page.evaluate(runsOf, button);
  const logged = await page.$$eval('#log li', (items) => items.length);
  await page.click(`#${button}`);
  if (during) await during();
  await page.waitForFunction((id, earlier) => {
    return Number(document.getElementById(id).closest('.step').dataset.runs || 0) > earlier;
  }, {timeout: 90000}, button, runs);
  return page.evaluate((id, from) => ({
    outcome: document.getElementById(id).closest('.step').dataset.outcome,
    lines: [...document.querySelectorAll('#log li')].slice(from).map((item) => ({
      text: item.textContent, call: item.dataset.call ?? null, code: item.dataset.code ?? null,
    })),
  }), button, logged);
}

const READER = before.ConnectCard.ReaderName;  // the reader the card stack's card is in
const PIN_FIELDS = {verify: 'verify-pin', inquiry: 'inquiry-pin', transfer: 'transfer-pin'};

// For each reader type: where the customer types the PIN on the page (the
// members take it as the argument there; on a reader pad never), and what
// the customer does at the transfer's confirmation.
const READER_TYPES = [
  {type: '1', pinOnPage: ['verify', 'inquiry', 'transfer'], atTransfer: confirmByReinsertion},
  {type: '2', pinOnPage: [], atTransfer: null},
  {type: '3', pinOnPage: ['verify', 'transfer'], atTransfer: null},
];

// The customer's way through the page: the button, the PIN field typed
// into first (when the page asks for the PIN there), and the customer at
// the dialog.
function stepsFor({pinOnPage, atTransfer}) {
  const pinFor = (step) => (pinOnPage.includes(step) ? PIN_FIELDS[step] : null);
  return [
    {button: 'open'}, {button: 'connect-driver'}, {button: 'list-readers'},
    {button: 'set-reader-type'}, {button: 'connect-card'}, {button: 'read-basic-data'},
    {button: 'verify', pin: pinFor('verify')},
    {button: 'inquiry', pin: pinFor('inquiry')},
    {button: 'transfer', pin: pinFor('transfer'), during: atTransfer},
    {button: 'read-tac-log'}, {button: 'disconnect'},
  ];
}

const CALLS = ['open', 'GetComVersion', 'ConnectDriver', 'ListReadersName', 'SetReaderType',
               'ConnectCard', 'ReadBasicData', 'VerifyPIN', 'DoInquiryTAC', 'DoTransferTAC',
               'ReadTACLog', 'DisconnectCard', 'DisconnectDriver'];

// Walks the page with a fresh card and a fresh card program, printing
// each line the log gains; gives what the page shows at the end.
async function walk(readerType) {
  ctl('swap', cardFile);
  const {browser} = await launch('chromium', options);
  try {
    const page = await browser.newPage();
    await page.goto(url);
    const calls = [];
    for (const step of stepsFor(readerType)) {
      if (step.button === 'set-reader-type') {
        await page.select('#reader', READER);
        await page.click(`input[name="reader-type"][value="${readerType.type}"]`);
      }
      if (step.pin) await page.type(`#${step.pin}`, card.Card.Pin);
      const {outcome, lines} = await press(page, step.button, step.during);
      for (const line of lines) console.log(`  ${line.text}`);
      const sent = ['inquiry', 'transfer'].includes(step.button) &&
                   await page.$eval(`#${step.button}-to-bank`, (pre) => pre.textContent);
      if (sent && sent !== '-') console.log(`    sent: ${JSON.stringify(JSON.parse(sent))}`);
      calls.push(...lines.filter((line) => line.call));
      assert.equal(outcome, 'ok', `step ${step.button}`);
    }
    return {calls, ...await page.evaluate((fields) => ({
      pinShown: Object.fromEntries(Object.entries(fields).map(([step, id]) => {
        return [step, !document.getElementById(id).closest('.pin').hidden];
      })),
      pinLeft: Object.values(fields).map((id) => document.getElementById(id).value).join(''),
      cardData: Object.fromEntries([...document.querySelectorAll('#card-data dd')].map((dd) => {
        return [dd.dataset.field, dd.textContent];
      })),
      inquiry: JSON.parse(document.getElementById('inquiry-to-bank').textContent),
      transfer: JSON.parse(document.getElementById('transfer-to-bank').textContent),
      tacLog: [...document.querySelectorAll('#tac-log li')].map((item) => item.textContent),
    }), PIN_FIELDS)};
  } finally {
    await browser.close();
  }
}

// What a TAC's forwarded values must be: the card's, in their forms.
function checkForwarded(values, account) {
  assert.equal(values.CardNo, card.Card.CardNo);
  assert.equal(values.AccountNo, account);
  assert.match(values.IccSeqNo, /^\d{8}$/);
  assert.match(values.EncTAC, /^[0-9A-F]{32}$/);
  assert.match(values.SessionTAC, /^[0-9A-F]{32}$/);
}

function check(readerType, seen) {
  assert.deepEqual(seen.calls.map((line) => line.call), CALLS);
  const [opened, version, ...methods] = seen.calls;
  assert.equal(opened.code, 'opened');
  assert.match(version.code, /^\d+,\d+,\d+,\d+$/);
  for (const line of methods) assert.equal(line.code, '0', line.text);
  assert.deepEqual(seen.pinShown, Object.fromEntries(Object.keys(PIN_FIELDS).map((step) => {
    return [step, readerType.pinOnPage.includes(step)];
  })), 'the page asks for the PIN exactly where the reader type takes it from the page');
  assert.equal(seen.pinLeft, '', 'no PIN is left in the page');

  const accounts = Object.keys(card.Basic).filter((key) => /^Account\d$/.test(key))
                       .map((key) => card.Basic[key]);
  assert.deepEqual(seen.cardData, {
    IssuerBankNo: card.Basic.IssuerBankNo, CardNo: card.Card.CardNo, accounts: accounts.join(', '),
  });
  checkForwarded(seen.inquiry, accounts[0]);
  checkForwarded(seen.transfer, accounts[0]);
  assert.equal(Number(seen.transfer.IccSeqNo), Number(seen.inquiry.IccSeqNo) + 1,
               'each TAC takes the card\'s next sequence number');
  assert.notEqual(seen.transfer.EncTAC, seen.inquiry.EncTAC);
  assert.equal(seen.tacLog.length, 10);
  for (const entry of seen.tacLog) assert.match(entry, /^[0-9A-F]+$/);
}

const results = [];
async function test(name, body) {
  const started = Date.now();
  takeBrowserOutput();
  console.log(name);
  try {
    await body();
    results.push(true);
    console.log(`ok   ${name} (${Date.now() - started} ms)`);
  } catch (error) {
    results.push(false);
    console.log(`FAIL ${name}: ${error.stack || error}`);
    const output = takeBrowserOutput();
    if (output) console.log(`the browser's standard error, the newest part:\n${output}`);
  }
}

// A window for the developer. The virtual card has no hand to move it:
// each line typed here (Enter) pulls it out and puts it back in, as the
// transfer's confirmation dialog asks of a reader without a PIN pad.
async function showPage() {
  ctl('swap', cardFile);
  const {browser} = await launch('chromium', {...options, headless: false});
  const [page] = await browser.pages();
  await page.goto(url);
  console.log(`The sample page is open in Chromium: ${url}`);
  console.log(`The virtual card is in "${READER}"; its PIN is ${card.Card.Pin}.`);
  console.log('Press Enter here to pull the card out and put it back in. Close the window to end.');
  let moving = Promise.resolve();
  readline.createInterface({input: process.stdin}).on('line', () => {
    moving = moving.then(async () => {
      await reinsertCard();
      console.log('the card went out and is back in');
    });
  });
  await new Promise((resolve) => browser.on('disconnected', resolve));
}

if (show) {
  await showPage();
} else {
  for (const readerType of READER_TYPES) {
    await test(`reader type ${readerType.type}: every step returns 0 and fits the card`, async () => {
      check(readerType, await walk(readerType));
    });
  }
  await test('without the card program the page says what to install', async () => {
    const {browser} = await launch('chromium', {...options, withoutHost: true});
    try {
      const page = await browser.newPage();
      await page.goto(url);
      const {outcome, lines} = await press(page, 'open');
      for (const line of lines) console.log(`  ${line.text}`);
      assert.equal(outcome, 'failed');
      const help = await page.$eval('#install-help', (box) => ({
        hidden: box.hidden, code: box.dataset.code, text: box.textContent,
      }));
      assert.equal(help.hidden, false);
      assert.equal(help.code, 'host-missing');
      assert.match(help.text, /not installed for Chromium/);
    } finally {
      await browser.close();
    }
  });
}

server.close();
const failed = results.filter((ok) => !ok).length;
if (!show) console.log(`${results.length - failed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
