// What the browser tests share: a local https server for the bank's pages
// (its certificate made at test time), the extension and host manifests
// written by the host program itself, and Chromium or Firefox started
// headless with the extension, by puppeteer-core.
import {execFileSync, spawnSync} from 'node:child_process';
import {setTimeout as delay} from 'node:timers/promises';
import fs from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

export const BANK_HOST = 'atm.bank.example';
export const OTHER_HOST = 'evil.example';
// The https port Chromium maps to the second server: the bank's host at a
// port that is not the bank's.
export const OTHER_PORT = 8443;

// A certificate for the bank's host and the other origin, made now.
function makeCertificate(dir) {
  const key = path.join(dir, 'key.pem');
  const cert = path.join(dir, 'cert.pem');
  execFileSync('openssl', [
    'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1', '-subj', '/CN=' + BANK_HOST,
    '-addext', `subjectAltName=DNS:${BANK_HOST},DNS:www.bank.example,DNS:${OTHER_HOST}`,
    '-keyout', key, '-out', cert,
  ], {stdio: 'ignore'});
  return {key: fs.readFileSync(key), cert: fs.readFileSync(cert)};
}

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css',
};

// The file of site (a folder) that a request names, when there is one.
function siteFile(site, url) {
  const name = decodeURIComponent(new URL(url, 'https://host').pathname);
  const file = path.join(site, path.normalize(name));
  const served = file.startsWith(site + path.sep) && Object.hasOwn(CONTENT_TYPES, path.extname(file));
  return served && fs.existsSync(file) ? file : null;
}

// Serves the page library, the files of site (a folder) at their paths,
// what handle answers (it returns true when it answered) and a blank page
// at every other path.
export async function startBankServer(dir, pageLibrary, {site = null, handle = null} = {}) {
  const server = https.createServer({...makeCertificate(dir), maxHeaderSize: 65536}, (req, res) => {
    if (req.url.startsWith('/quorvel-atm.js')) {
      res.writeHead(200, {'content-type': 'text/javascript'});
      res.end(fs.readFileSync(pageLibrary));
      return;
    }
    const file = site && siteFile(path.resolve(site), req.url);
    if (file) {
      res.writeHead(200, {'content-type': CONTENT_TYPES[path.extname(file)]});
      res.end(fs.readFileSync(file));
      return;
    }
    if (handle && handle(req, res)) return;
    res.writeHead(200, {'content-type': 'text/html; charset=utf-8'});
    res.end('<!doctype html><meta charset="utf-8"><title>bank</title>' +
            '<script src="/quorvel-atm.js"></script><p>bank page</p>');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {server, port: server.address().port};
}

// The unpacked extensions and the page library, as a deployment writes them.
export function writeExtension(hostProgram, dir, settings) {
  execFileSync(hostProgram, ['--write-extension', dir], {env: {...process.env, QVLATM_SETTINGS: settings}});
}

export function writeHostManifest(hostProgram, dir, browser, hostPath) {
  execFileSync(hostProgram, ['--write-manifests', dir, '--browser', browser, '--host-path', hostPath]);
}

// What the browsers started since the last call wrote on their standard
// error (the card host's messages among them), the newest part: shown when a
// scenario fails.
const OUTPUT_KEPT = 16384;
let browserOutput = '';
export function takeBrowserOutput() {
  const output = browserOutput;
  browserOutput = '';
  return output;
}

function keepOutput(browser) {
  browser.process()?.stderr?.on('data', (chunk) => {
    browserOutput = (browserOutput + chunk).slice(-OUTPUT_KEPT);
  });
  return browser;
}

// A browser with the extension, its own profile and the host manifest
// installed for it (unless withoutHost), the bank's hosts mapped to the
// local server; Chromium in a window of its own when headless is false.
export async function launch(name, {work, extensionDir, hostPath, withoutHost, port, otherPort,
                                    settings, headless = true}) {
  const profile = fs.mkdtempSync(path.join(work, `${name}-profile-`));
  // The host reads the settings its browser hands down.
  const env = settings ? {...process.env, QVLATM_SETTINGS: settings} : process.env;
  if (name === 'chromium') {
    if (!withoutHost) {
      writeHostManifest(process.env.QVL_BROWSER_HOST, path.join(profile, 'NativeMessagingHosts'),
                        'chromium', hostPath);
    }
    const extension = path.join(extensionDir, 'chromium');
    const browser = keepOutput(await puppeteer.launch({
      executablePath: '/usr/lib/chromium/chromium',
      headless,
      defaultViewport: headless ? undefined : null,
      userDataDir: profile,
      acceptInsecureCerts: true,
      env,
      ignoreDefaultArgs: ['--disable-extensions'],
      args: [
        ...(headless ? ['--headless=new'] : []), '--no-sandbox', '--no-first-run',
        `--disable-extensions-except=${extension}`, `--load-extension=${extension}`,
        `--host-resolver-rules=MAP ${BANK_HOST}:443 127.0.0.1:${port},MAP ${OTHER_HOST}:443 127.0.0.1:${port}` +
            (otherPort ? `,MAP ${BANK_HOST}:${OTHER_PORT} 127.0.0.1:${otherPort}` : ''),
      ],
    }));
    return {browser, name, profile};
  }
  // Firefox finds host manifests under $HOME.
  const home = fs.mkdtempSync(path.join(work, 'firefox-home-'));
  if (!withoutHost) {
    writeHostManifest(process.env.QVL_BROWSER_HOST,
                      path.join(home, '.mozilla', 'native-messaging-hosts'), 'firefox', hostPath);
  }
  const browser = keepOutput(await puppeteer.launch({
    browser: 'firefox',
    executablePath: '/usr/bin/firefox-esr',
    headless: true,
    userDataDir: profile,
    acceptInsecureCerts: true,
    env: {...env, HOME: home},
    extraPrefsFirefox: {
      'network.dns.localDomains': `${BANK_HOST},${OTHER_HOST}`,
      'extensions.manifestV3.enabled': true,
    },
  }));
  await browser.installExtension(path.join(extensionDir, 'firefox'));
  return {browser, name, profile, home};
}

// The origin a page is served from: the mapped https port for Chromium
// (port 443 in the address), the real port for Firefox, which maps names,
// not ports.
export function pageUrl(name, host, port, pathName = '/tellaro/index.html') {
  return name === 'chromium' ? `https://${host}${pathName}` : `https://${host}:${port}${pathName}`;
}

// The bank's host at another port, served by the server listening on
// otherPort.
export function otherPortUrl(name, otherPort, pathName = '/tellaro/index.html') {
  return `https://${BANK_HOST}:${name === 'chromium' ? OTHER_PORT : otherPort}${pathName}`;
}

// The deployment settings for a browser's run: Firefox reaches the bank's
// server at its real port, which the settings then name as the bank's.
export function settingsFor(name, work, settings, port) {
  if (name === 'chromium') return settings;
  const file = path.join(work, `settings-${name}.ini`);
  fs.writeFileSync(file, fs.readFileSync(settings, 'utf8').replace(/^BankDomain=(.*)$/m, `BankDomain=$1:${port}`));
  return file;
}

// Whether the window has gone within waitMs.
export async function windowGone(id, waitMs = 5000) {
  const until = Date.now() + waitMs;
  while (Date.now() < until) {
    if (!xdotool('search', '--onlyvisible', '--class', 'quorvel-atm-host').split('\n').includes(id)) {
      return true;
    }
    await delay(100);
  }
  return false;
}

export function tempDir() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'qvl-browser-'));
}

// The card's control (pull, insert, swap), from the build's tools.
export function ctl(...args) {
  return execFileSync(process.env.QVL_CARD_CTL, args, {encoding: 'utf8'});
}

export function xdotool(...args) {
  const run = spawnSync('xdotool', args, {encoding: 'utf8'});
  return run.status === 0 ? run.stdout.trim() : '';
}

// The host's window with this title (any title when none is given), once
// it shows. The dialogs carry only a UTF-8 title, which xdotool's search
// by name does not see.
export async function hostWindow(title = null, waitMs = 30000) {
  const until = Date.now() + waitMs;
  while (Date.now() < until) {
    for (const id of xdotool('search', '--onlyvisible', '--class', 'quorvel-atm-host').split('\n')) {
      if (id && (title === null || xdotool('getwindowname', id) === title)) return id;
    }
    await delay(100);
  }
  throw new Error(`no host window titled ${title}`);
}

// The card out of the reader and back in, each seen by the confirmation
// dialog, which looks at the reader once a second.
export async function reinsertCard() {
  ctl('pull');
  ctl('wait-reader', 'absent');
  await delay(1200);
  ctl('insert');
  ctl('wait-reader', 'present');
  await delay(1200);
}

// The user at the confirmation dialog: the card out, back in, then OK.
export async function confirmByReinsertion() {
  const window = await hostWindow('轉帳確認');
  await reinsertCard();
  xdotool('windowfocus', '--sync', window);
  xdotool('key', '--window', window, 'Return');
}

// The bank-page steps of a scenario file, as lines of the npapi-host's
// output ("call X => 0", "get Y => \"text\"").
export function scenarioSteps(file) {
  const steps = [];
  let pages = 0;
  for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    const words = line.trim().match(/^(page|call|get|set|expect)\b\s*(\S+)?\s*(.*)$/);
    if (!words) continue;
    if (words[1] === 'page' && ++pages > 1) break;  // the other page: its own test
    if (words[1] === 'call' || words[1] === 'get' || words[1] === 'set') {
      const args = [...(words[3] || '').matchAll(/"((?:[^"\\]|\\.)*)"/g)].map((m) => m[1]);
      steps.push({op: words[1], member: words[2], args});
    }
  }
  return steps;
}

export function describe(value) {
  return typeof value === 'number' ? String(value) : JSON.stringify(value);
}

// The same steps through the page library.
export async function runInPage(page, steps, onTransfer, onLine = () => {}) {
  await page.evaluate(async () => {
    window.atm = await window.QuorvelAtm.open();
  });
  const lines = [];
  for (const step of steps) {
    if (step.op === 'set') {
      await page.evaluate((s) => { window.atm[s.member] = s.args[0]; }, step);
      continue;
    }
    const pending = page.evaluate(async (s) => {
      return s.op === 'call' ? await window.atm[s.member](...s.args) : window.atm[s.member];
    }, step);
    if (step.member === 'DoTransferTAC') await onTransfer();
    lines.push(`${step.op} ${step.member}${step.args.map((a) => ` "${a}"`).join('')} => ${describe(await pending)}`);
    onLine(lines[lines.length - 1]);
  }
  return lines;
}
