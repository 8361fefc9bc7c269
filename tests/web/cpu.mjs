// CPU time of a browser started on a profile folder: every process under the
// one whose command line names the folder, read from /proc, in seconds.
import { readFileSync, readdirSync } from 'node:fs';

const kTicksPerSecond = 100;

function processes() {
  const table = new Map();
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      table.set(Number(pid), { ppid: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]) });
    } catch {
      // gone meanwhile
    }
  }
  return table;
}

export function browserSeconds(profile) {
  const table = processes();
  let root = null;
  for (const [pid] of table) {
    try {
      const cmd = readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      if (cmd.includes(profile) && !cmd.includes('--type=')) root = pid;
    } catch {
      // gone meanwhile
    }
  }
  let ticks = 0;
  const todo = root === null ? [] : [root];
  while (todo.length) {
    const pid = todo.pop();
    ticks += table.get(pid)?.ticks || 0;
    for (const [child, info] of table) if (info.ppid === pid) todo.push(child);
  }
  return ticks / kTicksPerSecond;
}
