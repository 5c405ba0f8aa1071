// The page's loader, a classic script run while the entry document's head is
// parsed: the title, the edition's main module and the two style sheets.
// A missing initialisation value throws in getJuceData and stops it: the
// page stays empty.

function getJuceData(name) {
  return window.__JUCE__.initialisationData[name][0];
}

function loadJS(src) {
  const script = document.createElement('script');
  script.type = 'module';
  script.src = src;
  document.head.appendChild(script);
}

function loadCSS(src) {
  const link = document.createElement('link');
  link.rel = 'stylesheet';
  link.type = 'text/css';
  link.href = src;
  document.head.appendChild(link);
}

// Every value is read before anything is loaded, so any missing one leaves
// the page without modules and styles.
const productName = getJuceData('productName');
const edition = String(getJuceData('productVersionName')).toLowerCase();
const productCode = getJuceData('productCode');

document.title = productName;
loadJS('js/main' + (edition ? '-' + edition : '') + '.js');
loadCSS('lib/css/QV.css');
loadCSS('css/' + productCode + '.css');
