/*
 * Turns one line of text into one operation on one simulated server. run() refuses overlong and
 * unreadable lines, reduces white space to single spaces and splits the line into words, then
 * checks the verb and the server number once, so that the branches below can rely on a valid
 * index. Changes to a server's state go to the KeloServerSim, while add, remove and touch go to
 * that server's media tree. Output and refusals come back in the Result rather than being printed,
 * and nothing is remembered between lines.
 */
#include "support/KeloServerSimCommands.h"

#include "support/KeloServerSimHost.h"
#include "support/MultiScreenSim.h"
#include "support/SimContentItems.h"
#include "support/SimPixelMapping.h"

#include <QList>
#include <QStringDecoder>

namespace {

// Tabs pass because simplified() later turns them into spaces.
bool readable(const QByteArray& line) {
    for (char c : line)
        if ((uchar(c) < 0x20 && c != '\t') || uchar(c) == 0x7F) return false;
    QStringDecoder utf8(QStringDecoder::Utf8);
    // The text itself is not used: assigning to a QString is what makes the decoder run, and
    // hasError() can only report on a conversion that has taken place.
    const QString text = utf8.decode(line);
    return !utf8.hasError();
}

// A whole decimal number within [low, high].
bool number(const QByteArray& word, int low, int high, int* out) {
    // A missing word arrives here as an empty one, which toInt() rejects, so absent arguments are
    // refused like malformed ones. On failure *out keeps its old value.
    bool ok = false;
    const int n = word.toInt(&ok);
    if (!ok || n < low || n > high) return false;
    *out = n;
    return true;
}

// What is left of the line after its first `words` words.
QByteArray rest(const QByteArray& simple, int words) {
    // Relies on single spaces between words. For "alias 3 Main Stage" and 2 words, `at` moves to
    // 6, then to 8, and "Main Stage" is returned. With fewer words the result is empty.
    int at = 0;
    for (int i = 0; i < words; ++i) {
        at = simple.indexOf(' ', at);
        if (at < 0) return {};
        ++at;
    }
    return simple.mid(at);
}

// A held value in the old-style text form, written here rather than by the
// controller's own writer so that a fault of that writer cannot hide.
QByteArray describe(const QVariant& v) {
    // Calls itself for nested values, and anything that is neither a map nor a list is quoted,
    // numbers included. A map with a = 1 and b = (2, 3) gives { a = "1"; b = ( "2", "3" ); } with
    // the keys in sorted order.
    if (v.typeId() == QMetaType::QVariantMap) {
        QByteArray out = "{ ";
        const QVariantMap map = v.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) out += it.key().toUtf8() + " = " + describe(*it) + "; ";
        return out + "}";
    }
    if (v.typeId() == QMetaType::QVariantList) {
        QByteArray out = "( ";
        const QVariantList list = v.toList();
        for (int i = 0; i < list.size(); ++i) out += (i ? ", " : "") + describe(list[i]);
        return out + " )";
    }
    return '"' + v.toString().toUtf8() + '"';
}

}  // namespace

const char* KeloServerSimCommands::usage() {
    return "Commands (server numbers from 1; folder and file numbers 1 to 255):\n"
           "  announce N on|off   running N on|off   answer N on|off\n"
           "  alias N TEXT        layers N COUNT     hostile N\n"
           "  displays N COUNT    the displays server N reports, 1 to 32\n"
           "  pref N KEY VALUE    a preference changed at the server\n"
           "  add N FOLDER FILE NAME [BYTES]   remove N FOLDER FILE   touch N FOLDER FILE\n"
           "  commands N          the pixel-mapping commands server N recorded\n"
           "  show N KEY          the value server N holds for preference KEY, an entry a line\n"
           "  remap N             the image-remap configurations server N holds and the edits it took\n"
           "  help   quit\n";
}

KeloServerSimCommands::Result KeloServerSimCommands::run(const QByteArray& line) {
    Result r;
    auto refuse = [&](const QByteArray& why) {
        r.error = why;
        return r;
    };
    // Neither this refusal nor the next quotes the line. Later ones do quote words from it, which
    // by then hold no control characters.
    if (line.size() > kMaxLine) return refuse("line too long; ignored");
    if (!readable(line)) return refuse("unreadable command (control characters or bad UTF-8); ignored");
    // rest() depends on this. It also means that an alias or a preference value loses leading,
    // trailing and repeated spaces.
    const QByteArray simple = line.simplified();
    const QList<QByteArray> words = simple.split(' ');
    const QByteArray verb = words.value(0);
    // A blank line is no error: it returns an empty Result.
    if (verb.isEmpty()) return r;
    if (verb == "quit") {
        r.quit = true;
        return r;
    }
    if (verb == "help") {
        r.output = usage();
        return r;
    }
    // A new command needs an entry here as well as a branch below. A verb that is listed but has
    // no branch would fall through to the media commands at the end and act as touch.
    static const QList<QByteArray> verbs = {"announce", "running", "answer", "alias", "layers",
                                            "hostile",  "pref",    "add",    "remove", "touch", "commands",
                                            "show", "remap", "displays"};
    if (!verbs.contains(verb)) return refuse("unknown command '" + verb + "'; try help");
    int server = 0;
    // Users count servers from 1 and the simulator from 0, hence the subtraction below.
    if (!number(words.value(1), 1, host_.serverCount(), &server))
        return refuse("no server '" + words.value(1) + "' (1 to " +
                      QByteArray::number(host_.serverCount()) + ")");
    const int i = server - 1;
    KeloServerSim& sim = host_.sim();
    const QByteArray arg = words.value(2);
    // Writes *on even when the word is neither on nor off, so callers may use it only after a true
    // result.
    auto onOff = [&](bool* on) {
        *on = arg == "on";
        return words.size() == 3 && (arg == "on" || arg == "off");
    };
    bool on = false;
    if (verb == "announce" || verb == "running" || verb == "answer") {
        if (!onOff(&on)) return refuse(verb + " takes on or off");
        if (verb == "announce") sim.setAnnouncing(i, on);
        if (verb == "running") sim.setRunning(i, on);
        if (verb == "answer") sim.setAnswering(i, on);
        return r;
    }
    if (verb == "alias") {
        // With no text after the number this is empty, so "alias 3" takes the alias away.
        const QByteArray text = rest(simple, 2);
        // The limit counts UTF-8 bytes, so a name with accented letters reaches it with fewer
        // characters.
        if (text.size() > 59) return refuse("an alias has at most 59 bytes");
        sim.setAlias(i, text);
        return r;
    }
    if (verb == "layers") {
        int layers = 0;
        if (words.size() != 3 || !number(arg, 0, 24, &layers)) return refuse("layers takes 0 to 24");
        sim.setLayerCount(i, layers);
        return r;
    }
    if (verb == "displays") {
        int displays = 0;
        if (words.size() != 3 || !number(arg, 1, 32, &displays)) return refuse("displays takes 1 to 32");
        // The number of displays reaches the server as a set of content items, stored one after
        // another.
        for (const SimContentItems::Item& item : SimContentItems::outputsItems(displays))
            sim.setContentItem(i, item.kind, item.ident, item.text);
        return r;
    }
    if (verb == "hostile") {
        // The count can fall short of the catalogue, because datagrams for the reply port cannot
        // go before a controller has sent a request.
        r.output = "sent " + QByteArray::number(sim.sendHostile(i)) + " hostile datagrams\n";
        return r;
    }
    if (verb == "commands") {
        if (words.size() != 2) return refuse("commands takes a server number");
        // Runs under the server's lock, so the lines and the total describe the same moment. The
        // "-" for an empty payload keeps three columns in each line.
        sim.withPixelMapping(i, [&](SimPixelMapping& p) {
            for (const SimPixelMapping::Command& c : p.commands())
                r.output += c.received.toString(Qt::ISODateWithMs).toLatin1() + " " + QByteArray::number(c.command) +
                            " " + (c.payload.isEmpty() ? QByteArray("-") : c.payload.toHex()) + "\n";
            r.output += QByteArray::number(qulonglong(p.commands().size())) + " command(s)\n";
        });
        return r;
    }
    if (verb == "show") {
        if (words.size() != 3) return refuse("show takes a server number and a preference key");
        // An empty entry means the key is missing. The held value sits under "_value" inside the
        // entry.
        const QVariantMap entry = sim.preference(i, QString::fromUtf8(arg));
        if (entry.isEmpty()) return refuse("server " + words.value(1) + " has no preference '" + arg + "'");
        const QVariant value = entry.value("_value");
        if (value.typeId() != QMetaType::QVariantMap) {
            r.output = arg + " = " + describe(value) + "\n";
            return r;
        }
        // A dictionary is spread over one line per entry, and an empty one prints nothing.
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            r.output += arg + " " + it.key().toUtf8() + " = " + describe(*it) + "\n";
        return r;
    }
    if (verb == "remap") {
        if (words.size() != 2) return refuse("remap takes a server number");
        sim.withMultiScreen(i, [&](MultiScreenSim& m) {
            for (const QVariant& c : m.document().value("configurations").toList()) {
                const QVariantMap config = c.toMap();
                r.output += "configuration " + config.value("UID").toString().toUtf8() + " \"" +
                            config.value("name").toString().toUtf8() + "\" " +
                            QByteArray::number(config.value("screens").toList().size()) + " screen(s)\n";
            }
            qsizetype whole = 0;
            // Each comparison adds 0 or 1, which counts the edits that carried the whole document.
            for (const MultiScreenSim::Edit& e : m.edits()) whole += e.operation == u"__compressed_kitchen_sink";
            r.output += QByteArray::number(qulonglong(m.edits().size())) + " edit(s), " +
                        QByteArray::number(qlonglong(whole)) + " of the whole document\n";
        });
        return r;
    }
    if (verb == "pref") {
        // Everything after the key is the value, so "pref 2 title Main Hall" sets "Main Hall"; the
        // key itself cannot contain a space.
        const QByteArray value = rest(simple, 3);
        if (arg.isEmpty() || words.size() < 4) return refuse("pref takes a key and a value");
        // setPreference() returns false both for an unknown key and for an unsuitable value, so
        // the key is looked up first to tell the two apart.
        if (sim.preference(i, QString::fromUtf8(arg)).isEmpty())
            return refuse("server " + words.value(1) + " has no preference '" + arg + "'");
        if (!sim.setPreference(i, QString::fromUtf8(arg), value))
            return refuse("'" + arg + "' cannot take that value");
        return r;
    }
    // Only add, remove and touch get this far. The tree is null until the host has made its media
    // trees.
    SimMediaTree* tree = host_.mediaTree(i);
    if (!tree) return refuse("no media tree");
    int folder = 0, file = 0;
    if (!number(arg, 1, SimMediaTree::kMaxNumber, &folder) ||
        !number(words.value(3), 1, SimMediaTree::kMaxNumber, &file))
        return refuse(verb + " takes a folder and a file number, 1 to 255");
    QString why;
    bool done = false;
    if (verb == "add") {
        const QByteArray name = words.value(4);
        // The file size when none is given; an explicit size may be anything from 0 to 67108864
        // bytes.
        int bytes = 10000;
        if (name.isEmpty() || words.size() > 6 ||
            (words.size() == 6 && !number(words.value(5), 0, 64 << 20, &bytes)))
            return refuse("add takes a folder, a file, a name without spaces and at most 64 MiB");
        done = tree->addFile(folder, file, name, bytes, &why);
    } else {
        if (words.size() != 4) return refuse(verb + " takes a folder and a file number");
        done = verb == "remove" ? tree->removeFile(folder, file, &why)
                                : tree->touchFile(folder, file, &why);
    }
    if (!done) return refuse(why.toUtf8());
    return r;
}
