// Frees an ArrayBuffer at once, for the page and its worker alike: posted,
// and transferred, to a port whose other end is closed, it goes nowhere,
// where the collector would let large buffers pile up. make web puts this
// before the worker in kivrat-web.js, and the page gives it to each worker.
function kivratDiscarder() {
  const channel = new MessageChannel();
  channel.port2.close();
  return (buffer) => {
    try {
      channel.port1.postMessage(null, [buffer]);
    } catch (e) {
      // Left to the collector.
    }
  };
}
