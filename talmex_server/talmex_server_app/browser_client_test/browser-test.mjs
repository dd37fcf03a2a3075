// Drives Debian's Chromium (headless) through the check page served by the
// server: log-in, event stream, post, and the posted message shown on arrival.
// Usage: node browser-test.mjs <page url> <user> <password> <room id> <text> <output dir>
import puppeteer from 'puppeteer-core';
import path from 'node:path';

const [pageUrl, userName, password, roomId, text, outputDir] = process.argv.slice(2);

const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM_PATH || '/usr/bin/chromium',
  headless: true,
  // The test server's certificate is self-signed; the sandbox needs user
  // namespaces that a CI container may not grant.
  args: ['--ignore-certificate-errors', '--no-sandbox', '--disable-gpu'],
});
let failed = false;
try {
  const page = await browser.newPage();
  page.on('console', (message) => console.log('page:', message.text()));
  await page.goto(pageUrl, {waitUntil: 'load', timeout: 30000});
  await page.evaluate((u, p, r, t) => runCheck(u, p, r, t), userName, password, roomId, text);
  await page.waitForFunction(
    (t) => [...document.querySelectorAll('#messages li')].some((item) => item.textContent === t),
    {timeout: 30000}, text);
  await page.screenshot({path: path.join(outputDir, 'browser-test.png')});
  const shown = await page.$$eval('#messages li', (items) => items.map((item) => item.textContent));
  console.log('shown: ' + JSON.stringify(shown));
} catch (error) {
  console.error('browser check failed: ' + error.message);
  failed = true;
} finally {
  await browser.close();
}
process.exit(failed ? 1 : 0);
