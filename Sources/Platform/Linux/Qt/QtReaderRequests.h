#pragma once

namespace platform::linuxbackend {

// What a reader's request over the accessibility bus may make us do, judged before Qt's AT-SPI
// bridge runs it. Any process on that bus may send any request to any of our elements, and the
// bridge runs some at a cost its arguments decide, or answers true to what it refused:
//
//  - editable text, which none of our elements offers: the bridge still takes it, builds the
//    text the request describes (inserting at offset 2^31-1 builds four gigabytes) and answers
//    true; here it answers false, and nothing is built;
//  - a read-only text's caret, selection and scrolling, which it has not: answered false;
//  - the extents of a range of characters: the bridge asks every offset of the range, so a
//    range is taken only inside the text (an empty area otherwise);
//  - the ranges inside a rectangle: the bridge asks point after point of it (minutes for a
//    window's area); none of our texts has characters with an area, so the answer is none;
//  - a value that is no number, not finite or outside the element's range, or that the element
//    refuses now (a slider a click could not reach): an error, as for any refused property.
//
// Installed once the bridge has put its elements on the bus, and again if it puts them on a new
// connection (a reader's bus that came back).
void guardReaderRequests();

}  // namespace platform::linuxbackend
