// The shared body of the overlay fuzz targets (KML and GPX files): the files the parser
// must never read, a watch on every resource it opens, and one load, draw and free of a
// document. Owned by the fuzz targets alone.
#pragma once
#include <cstddef>
#include <cstdint>

// Makes the scratch run directory and the video surface, and writes the secret files
// (a text, and a DTD naming it) beside the documents. Aborts when it cannot.
void overlay_init();

// Writes the bytes as document (kml/NAME), reads it through kml_load with the parser
// watched, draws it at several views and frees it. Aborts when the parser opens anything
// but the document, or a text it read holds a secret file's content.
void overlay_run(const char *document, const uint8_t *data, size_t size);
