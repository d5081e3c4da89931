// One named check of a browser test: prints "ok"/"not ok" (with the error)
// and counts it; summary() prints "N passed, N failed" and sets the exit code.
const results = { passed: 0, failed: 0 };

export async function check(name, fn) {
  const begun = Date.now();
  try {
    await fn();
    results.passed++;
    console.log(`ok - ${name} (${((Date.now() - begun) / 1000).toFixed(1)} s)`);
  } catch (err) {
    results.failed++;
    console.log(`not ok - ${name}`);
    console.log(String(err?.stack ?? err).replace(/^/gm, '    '));
  }
}

export function summary() {
  console.log(`${results.passed} passed, ${results.failed} failed`);
  process.exitCode = results.failed === 0 ? 0 : 1;
}
