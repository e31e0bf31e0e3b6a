// The demo in a real browser: the demo scenario's bank page, in headless
// Chromium with the extension and the card host, the virtual card and the
// real dialogs, printing what each step returns. A demo user pulls the
// card out and puts it back in when the transfer's confirmation asks.
//   node demo.mjs BUILD_DIR
import path from 'node:path';

import {
  BANK_HOST, confirmByReinsertion, ctl, launch, pageUrl, runInPage, scenarioSteps,
  startBankServer, tempDir, writeExtension,
} from './harness.mjs';

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const build = path.resolve(process.argv[2] || 'build/default');
const hostProgram = path.join(build, 'src/module/quorvel-atm-host');
process.env.QVL_BROWSER_HOST = hostProgram;
process.env.QVL_CARD_CTL = path.join(build, 'tools/fisc-card-sim/fisc-card-sim-ctl');
process.env.QVLATM_SETTINGS = path.join(root, 'etc/settings.ini');

const work = tempDir();
const extensionDir = path.join(work, 'extension');
writeExtension(hostProgram, extensionDir, process.env.QVLATM_SETTINGS);
const {server, port} = await startBankServer(work, path.join(extensionDir, 'quorvel-atm.js'));
ctl('swap', path.join(root, 'tests/cards/own_state4.ini'));
const {browser} = await launch('chromium', {work, extensionDir, hostPath: hostProgram, port});
let failed = false;
try {
  const page = await browser.newPage();
  const url = pageUrl('chromium', BANK_HOST, port);
  console.log(`page ${url} (headless Chromium, the extension, ${path.basename(hostProgram)})`);
  await page.goto(url);
  const lines = await runInPage(page, scenarioSteps(path.join(root, 'scripts/demo.scn')), async () => {
    console.log('demo user: the confirmation dialog is open; the card goes out and back in, then OK');
    await confirmByReinsertion();
  }, (line) => console.log(line));
  failed = !lines.some((line) => line === 'call DoTransferTAC "1234" => 0');
} finally {
  await browser.close();
  server.close();
}
console.log(failed ? 'the transfer did not complete' : 'the demo completed');
process.exit(failed ? 1 : 0);
