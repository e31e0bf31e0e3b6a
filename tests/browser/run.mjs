// The extension, the page library and the card host in real headless
// Chromium and Firefox ESR, on the virtual card stack with the real GTK
// dialogs: the demo scenario gives what the NPAPI shell gives for the same
// card and inputs; other origins, a missing host, a host killed during a
// call and a browser closed during a dialog end as a customer would expect.
//
//   node run.mjs BUILD_DIR [chromium,firefox] [NAME-REGEX]
// (the regular expression picks scenarios by name, while working on them).
// Needs the card stack (scripts/card-stack) and a display (scripts/test
// provides both, in a world of their own).
import assert from 'node:assert/strict';
import {execFileSync, spawnSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {setTimeout as delay} from 'node:timers/promises';

import {
  BANK_HOST, OTHER_HOST, confirmByReinsertion, ctl, hostWindow, launch, otherPortUrl, pageUrl,
  runInPage, scenarioSteps, settingsFor, startBankServer, takeBrowserOutput, tempDir, windowGone,
  writeExtension,
} from './harness.mjs';

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const build = path.resolve(process.argv[2] || 'build/default');
const browsers = (process.argv[3] || 'chromium,firefox').split(',');
const only = new RegExp(process.argv[4] || '');
const hostProgram = path.join(build, 'src/module/quorvel-atm-host');
const ctlProgram = path.join(build, 'tools/fisc-card-sim/fisc-card-sim-ctl');
const settings = path.join(root, 'etc/settings.ini');
const card = path.join(root, 'tests/cards/own_state4.ini');
process.env.QVL_BROWSER_HOST = hostProgram;
process.env.QVL_CARD_CTL = ctlProgram;
process.env.QVLATM_SETTINGS = settings;

// What the NPAPI shell prints for the same scenario (its own demo user
// moves the card), as the same lines.
function runInNpapiShell(scenario) {
  const out = execFileSync(path.join(root, 'scripts/demo-run'), [build], {encoding: 'utf8', cwd: root});
  const lines = [];
  let pages = 0;
  for (const line of out.split('\n')) {
    if (line.startsWith('page ') && ++pages > 1) break;
    if (/^(call|get) /.test(line)) lines.push(line);
  }
  assert.ok(lines.length > 10, `the NPAPI shell ran the scenario:\n${out}`);
  return lines;
}

// Whether another process can connect the card now (a card still held
// gives 5014).
function cardIsFree() {
  const scenario = path.join(work, 'connect.scn');
  fs.writeFileSync(scenario, [
    `page https://${BANK_HOST}/tellaro/index.html`, 'call ConnectDriver', 'expect 0',
    'set ReaderName "Virtual PCD 00 00"', 'call SetReaderType "1"', 'call ConnectCard', 'expect 0',
  ].join('\n') + '\n');
  const run = spawnSync(path.join(build, 'tools/npapi-host/npapi-host'),
                        ['--module', path.join(build, 'src/module/npQVLATM.so'), scenario],
                        {encoding: 'utf8', env: {...process.env, QVLATM_SETTINGS: settings, DISPLAY: ''}});
  return run.status === 0;
}

function hostProcesses() {
  const run = spawnSync('pgrep', ['-f', hostProgram], {encoding: 'utf8'});
  return run.stdout.split('\n').filter(Boolean);
}

const results = [];
async function test(name, body) {
  if (!only.test(name)) return;
  const started = Date.now();
  takeBrowserOutput();
  try {
    await body();
    results.push({name, ok: true});
    console.log(`ok   ${name} (${Date.now() - started} ms)`);
  } catch (error) {
    results.push({name, ok: false});
    console.log(`FAIL ${name}: ${error.stack || error}`);
    const output = takeBrowserOutput();
    if (output) console.log(`the browser's standard error, the newest part:\n${output}`);
  }
}

const work = tempDir();
const extensionDir = path.join(work, 'extension');
writeExtension(hostProgram, extensionDir, settings);
const {server, port} = await startBankServer(work, path.join(extensionDir, 'quorvel-atm.js'));
// The same pages on another port of the bank's host.
const other = await startBankServer(work, path.join(extensionDir, 'quorvel-atm.js'));
const scenario = path.join(root, 'scripts/demo.scn');
const steps = scenarioSteps(scenario);

ctl('swap', card);
const npapiLines = runInNpapiShell(scenario);

for (const name of browsers) {
  const options = {work, extensionDir, hostPath: hostProgram, port, otherPort: other.port,
                   settings: settingsFor(name, work, settings, port)};

  await test(`${name}: the demo scenario gives what the NPAPI shell gives`, async () => {
    ctl('swap', card);  // the same card afresh: the same sequence numbers
    const {browser} = await launch(name, options);
    try {
      const page = await browser.newPage();
      await page.goto(pageUrl(name, BANK_HOST, port));
      const lines = await runInPage(page, steps, confirmByReinsertion);
      assert.deepEqual(lines, npapiLines);
    } finally {
      await browser.close();
    }
  });

  await test(`${name}: the card object behaves as the plug-in's object`, async () => {
    const {browser} = await launch(name, options);
    try {
      const page = await browser.newPage();
      await page.goto(pageUrl(name, BANK_HOST, port));
      const seen = await page.evaluate(async () => {
        const atm = await window.QuorvelAtm.open();
        const throws = (write) => {
          try {
            write();
            return 'no error';
          } catch (error) {
            return error.constructor.name;
          }
        };
        const driver = await atm.ConnectDriver();
        return {
          every: ['ConnectCard', 'ErrorInfo', 'PCode', 'nono', 'AccountNo7', 'DoTransferTAC']
                     .every((member) => member in atm),
          unknown: 'NoSuchMember' in atm,
          writeOnlyReadsUndefined: atm.PCode === undefined,
          readOnly: throws(() => { atm.ErrorInfo = 'x'; }),
          unknownWrite: throws(() => { atm.NoSuchMember = 1; }),
          method: typeof atm.ReadBasicData,
          result: typeof driver,
          version: await atm.GetComVersion(),
          errorInfo: atm.ErrorInfo,
        };
      });
      assert.deepEqual(seen, {
        every: true, unknown: false, writeOnlyReadsUndefined: true, readOnly: 'TypeError',
        unknownWrite: 'TypeError', method: 'function', result: 'number', version: '2,2,0,1',
        errorInfo: 'Command successful. (0)',
      });
    } finally {
      await browser.close();
    }
  });

  await test(`${name}: a page of another origin never reaches the card`, async () => {
    const {browser} = await launch(name, options);
    try {
      const page = await browser.newPage();
      await page.goto(pageUrl(name, OTHER_HOST, port, '/atm.bank.example/index.html'));
      const opened = await page.evaluate(async () => {
        try {
          await window.QuorvelAtm.open();
          return 'opened';
        } catch (error) {
          return error.code;
        }
      });
      assert.equal(opened, 'extension-missing');
    } finally {
      await browser.close();
    }
  });

  await test(`${name}: without the host installed the page is told so`, async () => {
    const {browser} = await launch(name, {...options, withoutHost: true});
    try {
      const page = await browser.newPage();
      await page.goto(pageUrl(name, BANK_HOST, port));
      const error = await page.evaluate(async () => {
        try {
          await window.QuorvelAtm.open();
          return null;
        } catch (e) {
          return {code: e.code, message: e.message};
        }
      });
      assert.equal(error && error.code, 'host-missing');
      assert.match(error.message, name === 'firefox' ? /Firefox/ : /Chromium/);
    } finally {
      await browser.close();
    }
  });

  await test(`${name}: a host killed during a call is a lost session, and the next call works`, async () => {
    const {browser} = await launch(name, options);
    try {
      const page = await browser.newPage();
      await page.goto(pageUrl(name, BANK_HOST, port));
      await page.evaluate(async () => {
        window.atm = await window.QuorvelAtm.open();
        window.atm.nono = '037074111148185222259296333370407444481518555592';
        window.atm.SessionKey = 'E99BAF0C04AEF7CD16574C9CF7E81D1E';
        window.input = window.atm.DoInput().then((v) => ({value: v}), (e) => ({code: e.code}));
      });
      // The keypad shows; a call that settled instead says why it did not.
      const settled = await Promise.race([
        hostWindow().then(() => null), page.evaluate(() => window.input)]);
      assert.equal(settled, null, `DoInput settled before its keypad showed: ${JSON.stringify(settled)}`);
      for (const pid of hostProcesses()) process.kill(Number(pid), 'SIGKILL');
      assert.deepEqual(await page.evaluate(() => window.input), {code: 'session-lost'});
      assert.equal(await page.evaluate(() => window.atm.GetComVersion()), '2,2,0,1');
    } finally {
      await browser.close();
    }
  });

  await test(`${name}: a page on the bank's host at another port never reaches the card`, async () => {
    const {browser} = await launch(name, options);
    try {
      const page = await browser.newPage();
      await page.goto(otherPortUrl(name, other.port));
      const seen = await page.evaluate(async () => {
        try {
          const atm = await window.QuorvelAtm.open();
          return {opened: true, connectCard: await atm.ConnectCard(), errorInfo: atm.ErrorInfo};
        } catch (error) {
          return {code: error.code};
        }
      });
      assert.deepEqual(seen, {code: 'origin-refused'});
    } finally {
      await browser.close();
    }
  });

  await test(`${name}: a lone surrogate reads as U+FFFD and an oversized value is refused before it is sent`, async () => {
    const {browser} = await launch(name, options);
    try {
      const page = await browser.newPage();
      await page.goto(pageUrl(name, BANK_HOST, port));
      const seen = await page.evaluate(async () => {
        // A call that never settles shows as "pending".
        const settled = (promise) => Promise.race([
          promise.then((value) => ({value}), (error) => ({error: error.constructor.name})),
          new Promise((resolve) => setTimeout(() => resolve('pending'), 5000)),
        ]);
        const atm = await window.QuorvelAtm.open();
        atm.ReaderName = '\uD83Da\uD83D';
        const surrogate = await settled(atm.GetComVersion());
        const readerName = atm.ReaderName;
        atm.ReaderName = 'kept';
        const oversized = await settled(atm.VerifyPIN('9'.repeat(70000)));
        const after = await settled(atm.GetComVersion());
        return {surrogate, readerName, oversized, after, kept: atm.ReaderName};
      });
      assert.deepEqual(seen, {
        surrogate: {value: '2,2,0,1'}, readerName: '\uFFFDa\uFFFD',
        oversized: {error: 'TypeError'}, after: {value: '2,2,0,1'}, kept: 'kept',
      });
    } finally {
      await browser.close();
    }
  });

  await test(`${name}: closing the tab during the keypad closes the keypad, and the next tab works at once`, async () => {
    const {browser} = await launch(name, options);
    try {
      const first = await browser.newPage();
      await first.goto(pageUrl(name, BANK_HOST, port));
      await first.evaluate(async () => {
        const atm = await window.QuorvelAtm.open();
        atm.nono = '037074111148185222259296333370407444481518555592';
        atm.SessionKey = 'E99BAF0C04AEF7CD16574C9CF7E81D1E';
        window.input = atm.DoInput();
      });
      const keypad = await hostWindow();
      await first.close();
      assert.ok(await windowGone(keypad), 'the keypad closed with its tab');
      const second = await browser.newPage();
      await second.goto(pageUrl(name, BANK_HOST, port));
      const started = Date.now();
      const version = await second.evaluate(async () => (await window.QuorvelAtm.open()).GetComVersion());
      assert.equal(version, '2,2,0,1');
      assert.ok(Date.now() - started < 5000, 'the next tab was served at once');
    } finally {
      await browser.close();
    }
  });

  await test(`${name}: a host that ended between calls fails each card object's next call, then a new host serves`, async () => {
    const {browser} = await launch(name, options);
    try {
      const page = await browser.newPage();
      await page.goto(pageUrl(name, BANK_HOST, port));
      await page.evaluate(async () => {
        window.a = await window.QuorvelAtm.open();
        window.b = await window.QuorvelAtm.open();
        window.a.ReaderName = 'Virtual PCD 00 01';
        await window.a.GetComVersion();
      });
      for (const pid of hostProcesses()) process.kill(Number(pid), 'SIGKILL');
      while (hostProcesses().length > 0) await delay(50);
      const seen = await page.evaluate(async () => {
        const outcome = (promise) => promise.then((value) => ({value}), (error) => ({code: error.code}));
        return {
          a: await outcome(window.a.GetComVersion()),
          b: await outcome(window.b.GetComVersion()),
          aAgain: await outcome(window.a.GetComVersion()),
          bAgain: await outcome(window.b.GetComVersion()),
        };
      });
      assert.deepEqual(seen, {
        a: {code: 'session-lost'}, b: {code: 'session-lost'}, aAgain: {value: '2,2,0,1'},
        bAgain: {value: '2,2,0,1'},
      });
    } finally {
      await browser.close();
    }
  });

  await test(`${name}: two card objects in one frame each see every change`, async () => {
    const {browser} = await launch(name, options);
    try {
      const page = await browser.newPage();
      await page.goto(pageUrl(name, BANK_HOST, port));
      const seen = await page.evaluate(async () => {
        const a = await window.QuorvelAtm.open();
        const b = await window.QuorvelAtm.open();
        a.ReaderName = 'Virtual PCD 00 01';
        await a.GetComVersion();
        await b.GetComVersion();
        return {a: a.ReaderName, b: b.ReaderName};
      });
      assert.deepEqual(seen, {a: 'Virtual PCD 00 01', b: 'Virtual PCD 00 01'});
    } finally {
      await browser.close();
    }
  });

  await test(`${name}: a script listening to the page's messages hears no PIN, argument or result`, async () => {
    const {browser} = await launch(name, options);
    try {
      const page = await browser.newPage();
      await page.goto(pageUrl(name, BANK_HOST, port));
      const heard = await page.evaluate(async () => {
        const heard = [];
        window.addEventListener('message', (event) => heard.push(JSON.stringify(event.data)));
        const atm = await window.QuorvelAtm.open();
        atm.PCode = '25902590';
        const verified = await atm.VerifyPIN('97319731');
        await atm.GetComVersion();
        heard.push(`result ${verified}`);
        return heard;
      });
      // The handshake alone passes on the page's window: a port, no values.
      assert.deepEqual(heard.slice(0, -1), ['{"channel":"quorvel-atm-page","op":"connect"}']);
      assert.ok(!heard.slice(0, -1).join().includes('9731'));
    } finally {
      await browser.close();
    }
  });

  await test(`${name}: closing the browser during a dialog leaves no host and the card free`, async () => {
    const {browser} = await launch(name, options);
    const page = await browser.newPage();
    await page.goto(pageUrl(name, BANK_HOST, port));
    await page.evaluate(async () => {
      const atm = await window.QuorvelAtm.open();
      await atm.ConnectDriver();
      atm.ReaderName = 'Virtual PCD 00 00';
      await atm.SetReaderType('1');
      await atm.ConnectCard();
      atm.nono = '037074111148185222259296333370407444481518555592';
      atm.SessionKey = 'E99BAF0C04AEF7CD16574C9CF7E81D1E';
      window.input = atm.DoInput();
    });
    await hostWindow();  // the keypad is up
    const closed = Date.now();
    await browser.close();
    while (hostProcesses().length > 0 && Date.now() - closed < 5000) await delay(50);
    const took = Date.now() - closed;
    console.log(`     the host was gone ${took} ms after the browser closed`);
    assert.equal(hostProcesses().length, 0, 'the host is gone');
    assert.ok(took < 2500, `the host went ${took} ms after the browser closed`);
    assert.ok(cardIsFree(), 'another process connects the card');
  });
}

server.close();
other.server.close();
const failed = results.filter((r) => !r.ok).length;
console.log(`${results.length - failed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
