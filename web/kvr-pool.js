// The few workers (kvr-worker.js) that decode the pictures of a page, shared by all of them.
import { DECODE_FAILED_MESSAGE } from "./kvr.js";

// A worker must come from the page's own origin; a script served from elsewhere is loaded into
// one through a module of the page's own.
function startWorker() {
  const url = new URL("./kvr-worker.js", import.meta.url);
  if (url.origin === location.origin) return new Worker(url, { type: "module" });
  const shim = new Blob([`import ${JSON.stringify(url.href)};`], { type: "text/javascript" });
  return new Worker(URL.createObjectURL(shim), { type: "module" });
}

// A few workers shared by every picture of the page; each picture's messages go to one.
class WorkerPool {
  constructor(size) {
    this.size = size;
    this.workers = [];
    this.listeners = new Map();
    this.nextId = 1;
  }

  open(listener) {
    const id = this.nextId++;
    const slot = this.leastBusy();
    slot.jobs.add(id);
    this.listeners.set(id, listener);
    return {
      post: (message, transfer = []) => slot.worker.postMessage({ id, ...message }, transfer),
      close: () => {
        slot.jobs.delete(id);
        this.listeners.delete(id);
      },
    };
  }

  leastBusy() {
    if (this.workers.length < this.size) {
      const slot = { worker: startWorker(), jobs: new Set() };
      slot.worker.onmessage = ({ data }) => this.listeners.get(data.id)?.(data);
      // A worker that cannot start fails the pictures it was given.
      slot.worker.onerror = () => {
        for (const id of slot.jobs) this.listeners.get(id)?.({ type: "failed", message: DECODE_FAILED_MESSAGE });
      };
      this.workers.push(slot);
      return slot;
    }
    return this.workers.reduce((a, b) => (b.jobs.size < a.jobs.size ? b : a));
  }
}

export const pool = new WorkerPool(Math.max(1, Math.min(4, navigator.hardwareConcurrency || 2)));
