// What the browser tests share: a local https server for the bank's pages
// (its certificate made at test time), the extension and host manifests
// written by the host program itself, and Chromium or Firefox started
// headless with the extension, by puppeteer-core.
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

export const BANK_HOST = 'atm.bank.example';
export const OTHER_HOST = 'evil.example';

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

// Serves the page library and a blank page at every other path.
export async function startBankServer(dir, pageLibrary) {
  const server = https.createServer({...makeCertificate(dir), maxHeaderSize: 65536}, (req, res) => {
    if (req.url.startsWith('/quorvel-atm.js')) {
      res.writeHead(200, {'content-type': 'text/javascript'});
      res.end(fs.readFileSync(pageLibrary));
      return;
    }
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

// A browser with the extension, its own profile and the host manifest
// installed for it (unless withoutHost), the bank's hosts mapped to the
// local server.
export async function launch(name, {work, extensionDir, hostPath, withoutHost, port}) {
  const profile = fs.mkdtempSync(path.join(work, `${name}-profile-`));
  if (name === 'chromium') {
    if (!withoutHost) {
      writeHostManifest(process.env.QVL_BROWSER_HOST, path.join(profile, 'NativeMessagingHosts'),
                        'chromium', hostPath);
    }
    const extension = path.join(extensionDir, 'chromium');
    const browser = await puppeteer.launch({
      executablePath: '/usr/lib/chromium/chromium',
      headless: true,
      userDataDir: profile,
      acceptInsecureCerts: true,
      ignoreDefaultArgs: ['--disable-extensions'],
      args: [
        '--headless=new', '--no-sandbox', '--no-first-run',
        `--disable-extensions-except=${extension}`, `--load-extension=${extension}`,
        `--host-resolver-rules=MAP ${BANK_HOST}:443 127.0.0.1:${port},MAP ${OTHER_HOST}:443 127.0.0.1:${port}`,
      ],
    });
    return {browser, name, profile};
  }
  // Firefox finds host manifests under $HOME.
  const home = fs.mkdtempSync(path.join(work, 'firefox-home-'));
  if (!withoutHost) {
    writeHostManifest(process.env.QVL_BROWSER_HOST,
                      path.join(home, '.mozilla', 'native-messaging-hosts'), 'firefox', hostPath);
  }
  const browser = await puppeteer.launch({
    browser: 'firefox',
    executablePath: '/usr/bin/firefox-esr',
    headless: true,
    userDataDir: profile,
    acceptInsecureCerts: true,
    env: {...process.env, HOME: home},
    extraPrefsFirefox: {
      'network.dns.localDomains': `${BANK_HOST},${OTHER_HOST}`,
      'extensions.manifestV3.enabled': true,
    },
  });
  await browser.installExtension(path.join(extensionDir, 'firefox'));
  return {browser, name, profile, home};
}

// The origin a page is served from: the mapped https port for Chromium
// (port 443 in the address), the real port for Firefox, which maps names,
// not ports.
export function pageUrl(name, host, port, pathName = '/tellaro/index.html') {
  return name === 'chromium' ? `https://${host}${pathName}` : `https://${host}:${port}${pathName}`;
}

export function tempDir() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'qvl-browser-'));
}
