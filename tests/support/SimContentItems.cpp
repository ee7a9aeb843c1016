/*
 * Builds property-list texts that stand for a server's content, as lists of kind, ident and text.
 * One function returns a fixed set of items, the other generates its display list from a count;
 * neither keeps state, so a call builds its list afresh. The fixed items refer to one another by
 * ident: the multimodel topography names both model infos, and Projector B takes 002.001 as its
 * shutter model. Renumbering a model info therefore means changing those texts too.
 */
#include "support/SimContentItems.h"

namespace SimContentItems {

std::vector<Item> standardItems() {
    // Spliced into the Stage Screen and both projectors. It ends with its own semicolon, so the
    // text that follows it must start with a new key.
    const QByteArray camera =
        "camera = { camera = \"0,0,10\"; lookat = \"0,0,0\"; fov = 25; up = 0; astig = 0; };";
    return {
        {"modelinfo", "001.001",
         "{ name = \"Stage Screen\"; emissive = 1; fixed = 1; hide = 0; " + camera +
             " controls = ( { parameter = position; source = CONST; scale = \"1.0\"; "
             "vector = \"0,0,0\"; delay = 0; }, { parameter = opacity; source = DMX; "
             "scale = \"1.0\"; type = u8; address = 12; universe = 1; } ); }"},
        {"modelinfo", "002.001", "{ name = \"Truss\"; emissive = 0; fixed = 1; no_depth = 0; }"},
        {"topography", "001.001",
         "{ name = \"Back Wall\"; type = rect; position = \"0,0,0\"; size = \"4,2.25,0\"; "
         "rotate = \"0,0,0\"; sagitta = \"0,0\"; modelinfo = { emissive = 1; fixed = 1; }; }"},
        {"topography", "002.001",
         "{ name = \"Floor Disc\"; type = disc; size = \"3,3,0\"; angle = \"360,0\"; hole = "
         "\"0.2\"; vertical = 0; modelinfo = { emissive = 1; fixed = 1; }; }"},
        {"topography", "003.001",
         "{ name = \"Drum\"; type = cylinder; size = \"1,1,2\"; angle = \"270,45\"; "
         "modelinfo = { emissive = 1; fixed = 1; }; }"},
        {"topography", "004.001",
         "{ name = \"Both Models\"; type = multimodel; models = ( \"001.001\", \"002.001\" ); "
         "modelinfo = { emissive = 1; fixed = 1; }; }"},
        {"topography", "[2] 005.001",
         "{ name = \"Warped Gauze\"; type = mesh; size = \"1,1,0\"; meshsize = \"2,2\"; mesh = "
         "{ }; vertical = 1; modelinfo = { emissive = 1; fixed = 1; }; }"},
        {"vignette", "001.001",
         "{ name = \"Soft Edges\"; type = rect; left = \"0.1\"; right = \"0.1\"; top = \"0\"; "
         "bottom = \"0\"; }"},
        {"projection", "100.001",
         "{ name = \"Projector A\"; " + camera +
             " drawing = 1; keystone = 1; shutter = 0; is_mix = 1; mix_size = \"1920,1080\"; "
             "multihead = ( { name = \"Head 1\"; topo = { type = rect; vertical = 1; size = "
             "\"2,2\"; texsize = \"1920, 1080\"; texrect = \"0, 0, 1920, 1080\"; }; modelinfo = "
             "{ warp = { fivepoint = 1; }; }; } ); }"},
        {"projection", "200.001",
         "{ name = \"Projector B\"; " + camera +
             " drawing = 1; keystone = 0; shutter = 1; shut_model = \"002.001\"; is_mix = 0; }"},
    };
}

// The count shapes the graphics environment alone; the DeckLink text is the same for any number.
// With 0 outputs the loop does not run, which leaves an empty display list and an empty uid
// dictionary, still well formed.
std::vector<Item> outputsItems(int outputs) {
    QByteArray displays, uids;
    for (int o = 1; o <= outputs; ++o) {
        const QByteArray n = QByteArray::number(o);
        // Displays stand side by side: output 3 starts at x = 2 * 1920 = 3840. Array entries are
        // separated by commas, so the last one gets a space instead.
        displays += "{ screen_index = " + n + "; display_name = \"Sim Display " + n +
                    "\"; display_bounds = \"{{" + QByteArray::number((o - 1) * 1920) +
                    ", 0}, {1920, 1080}}\"; display_refresh = 60; }" + (o < outputs ? ", " : " ");
        // Dictionary entries end in a semicolon, the last included, so no special case is needed
        // here. Output 2 gives "2" = 4002.
        uids += "\"" + n + "\" = " + QByteArray::number(4000 + o) + "; ";
    }
    return {
        {"graphicsEnvironment", " ", "{ displays = ( " + displays + "); screen_real_uids = { " + uids + "}; }"},
        {"decklinkInterfaces", " ",
         "( { DeckLinkUID = 8800001; device_name = \"Sim DeckLink 1\"; output_index = 0; display_modes = ( "
         "{ name = \"1080p50\"; mode = Hp50; deckLinkWidth = 1920; deckLinkHeight = 1080; }, "
         "{ name = \"720p50\"; mode = hp50; deckLinkWidth = 1280; deckLinkHeight = 720; } ); }, "
         "{ DeckLinkUID = 8800002; device_name = \"Sim DeckLink 2\"; output_index = 1; display_modes = ( ); } )"},
    };
}

}  // namespace SimContentItems
