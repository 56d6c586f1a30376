// The steps of a benchmark run in the real application, each named, so that a failure says where it happened
// and what failed: the driver's own error (WebDriver errors may come without a message) and, when the page's
// web process is no longer the one the run started with, that it ended, with what the kernel logged about it
// (a crash shows there as a line naming the thread, the fault and the library).
import { execFileSync } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";

const uptime = () => Number(readFileSync("/proc/uptime", "utf8").split(" ")[0]);

// Whether process `pid` runs (an ended one may linger as a zombie until its parent reaps it).
function running(pid) {
  try {
    return !/^\d+ \(.*\) Z/.test(readFileSync(`/proc/${pid}/stat`, "utf8"));
  } catch {
    return false;
  }
}

/** The web processes WebKit runs for the application `pid` (its direct children by that name). */
export function webProcesses(pid) {
  const children = [];
  try {
    for (const task of readdirSync(`/proc/${pid}/task`)) {
      children.push(...readFileSync(`/proc/${pid}/task/${task}/children`, "utf8").trim().split(/\s+/).filter(Boolean).map(Number));
    }
  } catch {
    // the application ended meanwhile
  }
  return children.filter((child) => {
    try {
      return running(child) && readFileSync(`/proc/${child}/comm`, "utf8").trim().startsWith("WebKitWebProces");
    } catch {
      return false;
    }
  });
}

// The thread ids of the processes `pids`.
function threadsOf(pids) {
  const tids = [];
  for (const pid of pids) {
    try {
      tids.push(...readdirSync(`/proc/${pid}/task`).map(Number));
    } catch {
      // ended meanwhile
    }
  }
  return tids;
}

// What the kernel logged since `since` (seconds of uptime) about a crash of one of the threads `tids`, or an
// out-of-memory kill; empty when the log is not readable here.
function kernelSays(since, tids) {
  let log;
  try {
    log = execFileSync("dmesg", { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] });
  } catch {
    return [];
  }
  return log.split("\n").filter((line) => {
    const at = /^\[\s*(\d+\.\d+)\]/.exec(line);
    if (!at || Number(at[1]) < since) return false;
    // "NAME[TID]: segfault at ..." or "traps: NAME[TID] trap invalid opcode ..." (an assertion's stop)
    const thread = /\[(\d+)\]:? (segfault|general protection|trap)/.exec(line);
    return thread ? tids.has(Number(thread[1])) : /Out of memory|Killed process|oom-kill/.test(line);
  });
}

/**
 * Whether a run's error is the web process crashing in the GL path (the kernel names Mesa's software GL or
 * WebKit's own library), in a run drawn through GL (`renderer` "gpu"); if so, says so in a measure line.
 * Through GL, WebKit draws from several threads; Mesa's software GL (llvmpipe, where no GPU is) frees a
 * context's data while another thread reads it, and the web process crashes now and then. The application
 * itself draws on the CPU over a software GL: such a crash is the platform's, and ends only the GL figures.
 */
export function endedByGlCrash(renderer, error) {
  if (renderer !== "gpu" || !error.webProcessCrash?.some((line) => /swrast|gallium|llvmpipe|libwebkit2gtk/.test(line))) return false;
  console.log(`measure gpu-run: no figures through GL: the web process crashed in the GL path (${error.message.replace(/\s+/g, " ")})`);
  return true;
}

/**
 * Watches one launch of the application (`session` from launch()): run(what, fn) runs a step and, when it
 * fails, throws an error that names the step, the driver's error, and the fate of the page's web process.
 */
export function stepsOf(session) {
  const started = uptime();
  const pid = session.process.pid;
  const web = webProcesses(pid);
  const threads = new Set(threadsOf(web));
  const describe = (error) =>
    error instanceof Error ? `${error.name}: ${error.message || "(no message)"}` : `thrown: ${JSON.stringify(error)}`;
  function webProcessFate() {
    const gone = web.filter((child) => !running(child));
    if (gone.length === 0) return { text: "", kernel: [] };
    const now = webProcesses(pid);
    const kernel = kernelSays(started, threads);
    return {
      text:
        `; the page's web process ${gone.join(", ")} has ended` +
        (now.length ? ` (running now: ${now.join(", ")})` : "") +
        (kernel.length ? `; the kernel logged:\n  ${kernel.join("\n  ")}` : ""),
      kernel,
    };
  }
  return {
    /** Runs a step; its error says which, and carries `webProcessCrash`, the kernel's lines about the web process's end. */
    async run(what, fn) {
      for (const tid of threadsOf(web)) threads.add(tid);
      try {
        return await fn();
      } catch (error) {
        const fate = webProcessFate();
        throw Object.assign(new Error(`${what}: ${describe(error)}${fate.text}`, { cause: error }), { webProcessCrash: fate.kernel });
      }
    },
  };
}
