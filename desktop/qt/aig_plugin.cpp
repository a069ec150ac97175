// A Qt 5 image plug-in for AIG pictures, so that Qt programs (Gwenview,
// lximage-qt, any QImageReader) open them. Read from a file, it knows the
// file's path, so 8-bit pictures get the RID palette the module finds beside
// it. Read from a buffer, the path is that of a file the program holds open
// with these very bytes (viewers that read through GIO or KIO streams);
// without one, the grey ramp.
#include <QFile>
#include <QFileInfo>
#include <QImageIOHandler>
#include <QImageIOPlugin>
#include <QSize>
#include <QVariant>

#include <cstring>
#include <string>
#include <vector>

#include "desktop/picture/open_file.h"
#include "desktop/qt/aig_qimage.h"
#include "format/format.h"

namespace {

// The module reads no file of 4 GiB or more (its positions are 32-bit), and
// neither does the plug-in, whatever a device would go on giving.
constexpr qint64 kMaxFileBytes = 0xFFFFFFFFll;

bool StartsAsAig(QIODevice* device) {
    if (!device || !device->isReadable()) return false;
    QByteArray head = device->peek(sizeof kAigSignature);
    return head.size() == int(sizeof kAigSignature) && std::memcmp(head.constData(), kAigSignature, sizeof kAigSignature) == 0;
}

// The path of the file the device reads, when it is one on disk.
std::string PathOf(QIODevice* device) {
    QFile* file = qobject_cast<QFile*>(device);
    if (!file || file->fileName().isEmpty() || file->fileName().startsWith(':')) return std::string();
    QFileInfo info(file->fileName());
    if (!info.isFile()) return std::string();
    return QFile::encodeName(info.absoluteFilePath()).toStdString();
}

class AigHandler : public QImageIOHandler {
public:
    bool canRead() const override {
        if (!StartsAsAig(device())) return false;
        setFormat("aig");
        return true;
    }

    bool read(QImage* image) override {
        QIODevice* in = device();
        if (!in) return false;
        std::vector<uint8_t> bytes;
        char chunk[65536];
        for (;;) {
            qint64 got = in->read(chunk, sizeof chunk);
            if (got < 0) return false;
            if (got == 0) {
                // A pipe or socket may have more to come; a file has ended.
                if (in->isSequential() && !in->atEnd() && in->waitForReadyRead(10000)) continue;
                break;
            }
            if (qint64(bytes.size()) + got > kMaxFileBytes) return false;
            bytes.insert(bytes.end(), chunk, chunk + got);
        }
        std::string path = PathOf(in);
        AigHeader header;
        if (path.empty() && ReadAigHeader(bytes.data(), bytes.size(), &header) && header.hasSignature &&
            header.depth == 8)
            path = PathHoldingBytes(bytes.data(), bytes.size());
        std::string error;
        QImage decoded = AigImageFromBytes(bytes.data(), bytes.size(), path, &error);
        if (decoded.isNull()) return false;
        *image = decoded;
        return true;
    }

    // The size from the header alone, for viewers that lay out or scale
    // before reading.
    bool supportsOption(ImageOption option) const override { return option == Size; }
    QVariant option(ImageOption option) const override {
        if (option != Size || !device()) return QVariant();
        QByteArray head = device()->peek(kAigHeaderBytes);
        AigHeader header;
        if (!ReadAigHeader(reinterpret_cast<const uint8_t*>(head.constData()), size_t(head.size()), &header) ||
            !header.hasSignature)
            return QVariant();
        return QSize(header.width, header.height);
    }
};

}  // namespace

class AigImagePlugin : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "aig.json")

public:
    Capabilities capabilities(QIODevice* device, const QByteArray& format) const override {
        if (format == "aig") return CanRead;
        if (!format.isEmpty()) return Capabilities();
        return StartsAsAig(device) ? CanRead : Capabilities();
    }

    QImageIOHandler* create(QIODevice* device, const QByteArray& format) const override {
        AigHandler* handler = new AigHandler;
        handler->setDevice(device);
        handler->setFormat(format.isEmpty() ? QByteArray("aig") : format);
        return handler;
    }
};

#include "aig_plugin.moc"
