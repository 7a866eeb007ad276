#pragma once

// The look of the byte and message tables: grey cells with a raised
// border. One text, shared by the hex editor and the CAN, FlexRay and LIN
// generator dialogs, so they cannot drift apart.
extern const char GeneratorTableStyleSheet[];
