// Search-and-redact with the MuPDF engine, the comparison run of the PDF
// writer's benchmark: every original of the pairs file is searched on every
// page, marked with a redaction annotation and the marks applied.
//
//   mutool run mupdf_redact.js in.pdf pairs.json out.pdf
//
// Prints the seconds spent, file open to file written.
var start = Date.now();
var pairs = JSON.parse(read(scriptArgs[1]));
var doc = new PDFDocument(scriptArgs[0]);
var pages = doc.countPages();
for (var i = 0; i < pages; ++i) {
  var page = doc.loadPage(i);
  var marked = false;
  for (var k = 0; k < pairs.length; ++k) {
    var hits = page.search(pairs[k].original);
    for (var h = 0; h < hits.length; ++h) {
      var annot = page.createAnnotation("Redact");
      annot.setQuadPoints(hits[h]);
      marked = true;
    }
  }
  if (marked) page.applyRedactions();
}
doc.save(scriptArgs[2], "garbage,compress");
print(((Date.now() - start) / 1000).toFixed(3));
