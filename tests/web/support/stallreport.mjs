// What the browser was doing while a page action waited. An action that
// runs out its time (a fill whose element never answers, say) says only
// where it stopped; whether Chromium's renderer was kept off the cores,
// blocked in the kernel or idle, waiting for something that never came,
// shows only in its processes' states at the time. `whileWaiting` takes a
// snapshot of this test process's child processes at fixed times while the
// action is pending and adds them to the error only when the action fails:
// a slow action that ends prints nothing.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';

// Chromium's kind of process (renderer, gpu-process, utility …) from its
// command line; "browser" for the one without a --type.
function processKind(pid, name) {
  try {
    const kind = /--type=(\S+)/.exec(readFileSync(`/proc/${pid}/cmdline`, 'latin1'));
    return kind ? kind[1] : name === 'chromium' ? 'browser' : name;
  } catch {
    return name;
  }
}

// One line per process below this one (Chromium's, the page host's): its
// kind, state, kernel wait, CPU share over its life and age, then its
// threads that are running (R) or in an uninterruptible wait (D), which a
// stall names. A renderer's own line is its main thread, the page's.
export function describeChildProcesses(rootPid = process.pid) {
  let text;
  try {
    text = execFileSync('ps', ['-e', '-L', '-o', 'pid=,tid=,ppid=,stat=,wchan:24=,pcpu=,etimes=,comm='], {
      encoding: 'utf8',
      maxBuffer: 16 * 1024 * 1024,
    });
  } catch (error) {
    return `  (ps failed: ${error.message})`;
  }
  const threads = text
    .split('\n')
    .map((line) => line.trim().split(/\s+/))
    .filter((fields) => fields.length >= 8)
    .map(([pid, tid, ppid, stat, wchan, pcpu, etimes, ...comm]) => ({
      pid: Number(pid),
      tid: Number(tid),
      ppid: Number(ppid),
      stat,
      wchan,
      pcpu,
      etimes,
      comm: comm.join(' '),
    }));
  const below = new Set([rootPid]);
  for (let grew = true; grew;) {
    grew = false;
    for (const { pid, ppid } of threads) {
      if (below.has(ppid) && !below.has(pid)) {
        below.add(pid);
        grew = true;
      }
    }
  }
  below.delete(rootPid);
  const lines = [];
  for (const pid of below) {
    if (threads.find((t) => t.pid === pid)?.comm === 'ps') continue;
    const own = threads.filter((t) => t.pid === pid);
    const main = own.find((t) => t.tid === pid) ?? own[0];
    const busy = own
      .filter((t) => t.tid !== pid && /^[RD]/.test(t.stat))
      .map((t) => `${t.comm}(${t.tid}) ${t.stat} ${t.wchan}`);
    lines.push(
      `  ${pid} ${processKind(pid, main.comm)}: ${main.stat} wchan ${main.wchan}, cpu ${main.pcpu} % over its life, ${main.etimes} s old, ` +
        `${own.length} threads${busy.length ? `; running or blocked: ${busy.join(', ')}` : ''}`
    );
  }
  return lines.length ? lines.join('\n') : '  (no child process)';
}

// Runs `action`; while it is pending, snapshots at `at` ms after its start.
// When it fails, the error names the action and carries the snapshots, and
// when each was taken (a snapshot later than planned means this process was
// itself kept waiting).
export async function whileWaiting(what, action, { at = [5000, 20000, 45000, 120000] } = {}) {
  const started = performance.now();
  const snapshots = [];
  const timers = at.map((planned) =>
    setTimeout(() => {
      const taken = Math.round(performance.now() - started);
      snapshots.push(`${what}, ${taken} ms after its start (planned at ${planned} ms):\n${describeChildProcesses()}`);
    }, planned)
  );
  try {
    return await action();
  } catch (error) {
    const waited = Math.round(performance.now() - started);
    const report = snapshots.length ? snapshots.join('\n') : 'no snapshot (the action failed before the first)';
    throw new Error(`${what} failed after ${waited} ms: ${error.message}\n${report}`, { cause: error });
  } finally {
    timers.forEach(clearTimeout);
  }
}
