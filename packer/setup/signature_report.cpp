/*
 * Reads the first entry of a PE image's Authenticode certificate table and turns it into a
 * SignatureReport and a one-line description. examineSignature first checks that the table and its
 * first WIN_CERTIFICATE lie inside the file and carry a PKCS#7 signature. With
 * ONESETUP_READS_SIGNATURES it then parses that signature with OpenSSL, takes the first signer's
 * subject, and compares the signed digest with one recomputed over the image. Without that macro
 * the report stops at those checks, with a problem saying signatures are not read.
 * describeSignature turns any report into text.
 */
#include "packer/setup/signature_report.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/little_endian.h"
#include "core/pe_image.h"

#ifdef ONESETUP_READS_SIGNATURES
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#endif

namespace onesetup {

namespace {

// The WIN_CERTIFICATE type value for a PKCS#7 SignedData blob, read at offset 6 of the entry.
constexpr std::uint16_t pkcsSignedData = 2;  // WIN_CERT_TYPE_PKCS_SIGNED_DATA
// dwLength (4 bytes), wRevision (2) and wCertificateType (2) precede the signature itself.
constexpr std::uint64_t certificateHeader = 8;

#ifdef ONESETUP_READS_SIGNATURES

// Lets std::unique_ptr free each OpenSSL object with its own release function, so every early
// return below frees what was made.
template <typename T, void (*release)(T*)>
struct Releaser {
    void operator()(T* p) const { release(p); }
};
using Pkcs7 = std::unique_ptr<PKCS7, Releaser<PKCS7, PKCS7_free>>;
using Bio = std::unique_ptr<BIO, Releaser<BIO, BIO_free_all>>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, Releaser<EVP_MD_CTX, EVP_MD_CTX_free>>;
// Frees the stack and each element it holds.
void freeSequence(ASN1_SEQUENCE_ANY* s) { sk_ASN1_TYPE_pop_free(s, ASN1_TYPE_free); }
using Sequence = std::unique_ptr<ASN1_SEQUENCE_ANY, Releaser<ASN1_SEQUENCE_ANY, freeSequence>>;
// Frees only the stack: the certificates returned by PKCS7_get0_signers belong to the PKCS7
// object.
void freeSigners(STACK_OF(X509) * s) { sk_X509_free(s); }
using Signers = std::unique_ptr<STACK_OF(X509), Releaser<STACK_OF(X509), freeSigners>>;

// The elements of a DER SEQUENCE, read by OpenSSL's generic decoder.
Sequence sequenceOf(const ASN1_TYPE* type) {
    // Anything but a SEQUENCE gives null, which every caller treats as Unknown.
    if (type == nullptr || type->type != V_ASN1_SEQUENCE) return nullptr;
    // The SEQUENCE's encoded bytes are decoded again to get its elements as a stack.
    const unsigned char* p = type->value.sequence->data;
    return Sequence(d2i_ASN1_SEQUENCE_ANY(nullptr, &p, type->value.sequence->length));
}

std::string subjectOf(PKCS7* p7) {
    // Only the first signer is named; no signers gives an empty subject, which describeSignature
    // shows as an unnamed signer.
    const Signers signers(PKCS7_get0_signers(p7, nullptr, 0));
    if (!signers || sk_X509_num(signers.get()) == 0) return std::string();
    const Bio bio(BIO_new(BIO_s_mem()));
    X509_NAME_print_ex(bio.get(), X509_get_subject_name(sk_X509_value(signers.get(), 0)), 0,
                       XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char* text = nullptr;
    // The memory BIO's data is not NUL-terminated, so n bounds the copy.
    const long n = BIO_get_mem_data(bio.get(), &text);
    return n > 0 ? std::string(text, static_cast<std::size_t>(n)) : std::string();
}

// The Authenticode digest of the image: every byte before the certificate
// table except the checksum and the security directory's entry.
std::vector<unsigned char> imageDigest(const ByteSet& image, const EVP_MD* md, std::uint64_t tableOffset) {
    const std::optional<PeHeaders> headers = readPeHeaders(image);
    const std::optional<std::uint64_t> entry = peCertificateEntry(image);
    // Any header that cannot be read, or offsets out of order, gives an empty digest, which
    // checkDigest counts as Differs.
    if (!headers || !entry) return {};
    std::uint64_t checksum = 0;
    if (const std::optional<PeOptionalFields> fields = peOptionalFields(image, *headers)) {
        checksum = fields->checksum;
    } else {
        return {};
    }
    // The layout must run checksum field, then the security directory entry, then the table, with
    // the table inside the image.
    if (*entry < checksum + 4 || tableOffset < *entry + 8 || tableOffset > image.size()) return {};
    const DigestContext context(EVP_MD_CTX_new());
    EVP_DigestInit_ex(context.get(), md, nullptr);
    const std::uint8_t* p = image.data();
    // With the checksum at 216, the entry at 280 and the table at 4096, the three updates hash
    // bytes 0–215, 220–279 and 288–4095.
    EVP_DigestUpdate(context.get(), p, checksum);
    EVP_DigestUpdate(context.get(), p + checksum + 4, *entry - checksum - 4);
    EVP_DigestUpdate(context.get(), p + *entry + 8, tableOffset - *entry - 8);
    // Sized for the largest digest, then cut to the length the algorithm wrote.
    std::vector<unsigned char> digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest.data(), &length);
    digest.resize(length);
    return digest;
}

// SpcIndirectDataContent ::= SEQUENCE { data, messageDigest DigestInfo },
// DigestInfo ::= SEQUENCE { digestAlgorithm AlgorithmIdentifier, digest OCTET STRING }.
DigestCheck checkDigest(PKCS7* p7, const ByteSet& image, std::uint64_t tableOffset) {
    if (!PKCS7_type_is_signed(p7) || p7->d.sign->contents == nullptr) return DigestCheck::Unknown;
    const Sequence content = sequenceOf(p7->d.sign->contents->d.other);
    // The content must have exactly two elements, the second being the DigestInfo; any other shape
    // gives Unknown.
    if (!content || sk_ASN1_TYPE_num(content.get()) != 2) return DigestCheck::Unknown;
    const Sequence digestInfo = sequenceOf(sk_ASN1_TYPE_value(content.get(), 1));
    if (!digestInfo || sk_ASN1_TYPE_num(digestInfo.get()) != 2) return DigestCheck::Unknown;
    const Sequence algorithm = sequenceOf(sk_ASN1_TYPE_value(digestInfo.get(), 0));
    const ASN1_TYPE* digest = sk_ASN1_TYPE_value(digestInfo.get(), 1);
    if (!algorithm || sk_ASN1_TYPE_num(algorithm.get()) < 1 || digest->type != V_ASN1_OCTET_STRING)
        return DigestCheck::Unknown;
    const ASN1_TYPE* oid = sk_ASN1_TYPE_value(algorithm.get(), 0);
    if (oid->type != V_ASN1_OBJECT) return DigestCheck::Unknown;
    // The algorithm's OID picks the hash; one OpenSSL does not know gives Unknown rather than
    // Differs.
    const EVP_MD* md = EVP_get_digestbynid(OBJ_obj2nid(oid->value.object));
    if (md == nullptr) return DigestCheck::Unknown;
    const std::vector<unsigned char> actual = imageDigest(image, md, tableOffset);
    const ASN1_OCTET_STRING* signedDigest = digest->value.octet_string;
    // The lengths must agree before the bytes are compared, so a digest of another size counts as
    // Differs.
    const bool same = !actual.empty() && actual.size() == static_cast<std::size_t>(signedDigest->length) &&
                      std::equal(actual.begin(), actual.end(), signedDigest->data);
    return same ? DigestCheck::Matches : DigestCheck::Differs;
}

#endif

}  // namespace

std::optional<SignatureReport> examineSignature(const ByteSet& image) {
    const std::optional<CertificateTable> table = peCertificateTable(image);
    if (!table) return std::nullopt;
    SignatureReport report;
    report.tableSize = table->size;
    // The offset is checked before the subtraction so image.size() - offset cannot wrap; a table
    // smaller than one header is also refused.
    if (table->offset > image.size() || table->size > image.size() - table->offset || table->size < certificateHeader) {
        report.problem = "the certificate table lies past the end of the file";
        return report;
    }
    // The first WIN_CERTIFICATE: its length, revision and type, then the signature.
    const std::uint8_t* entry = image.data() + table->offset;
    // Only the first entry is read; its length must lie between the header size and the table
    // size.
    const std::uint64_t length = readLe32(entry);
    if (length < certificateHeader || length > table->size || readLe16(entry + 6) != pkcsSignedData) {
        report.problem = "the certificate table holds no PKCS#7 signature";
        return report;
    }
#ifdef ONESETUP_READS_SIGNATURES
    // The DER signature follows the 8-byte header; length counts the header, so length - 8 bytes
    // are decoded.
    const unsigned char* der = entry + certificateHeader;
    const Pkcs7 p7(d2i_PKCS7(nullptr, &der, static_cast<long>(length - certificateHeader)));
    if (!p7 || !PKCS7_type_is_signed(p7.get())) {
        report.problem = "its PKCS#7 signature cannot be read";
        return report;
    }
    report.subject = subjectOf(p7.get());
    // The digest is recomputed over the image up to the table's start.
    report.digest = checkDigest(p7.get(), image, table->offset);
#else
    report.problem = "this build of onesetup does not read signatures (the Linux packer does)";
#endif
    return report;
}

std::string describeSignature(const SignatureReport& report) {
    std::string text = "a certificate table of " + std::to_string(report.tableSize) + " bytes";
    // A report with a problem is described by its size and problem alone; subject and digest are
    // not mentioned.
    if (!report.problem.empty()) return text + "; " + report.problem;
    text += "; signed by " + (report.subject.empty() ? std::string("an unnamed signer") : report.subject);
    switch (report.digest) {
        case DigestCheck::Matches: return text + "; its digest matches the file";
        case DigestCheck::Differs: return text + "; its digest does NOT match the file: changed after signing";
        case DigestCheck::Unknown: return text + "; its digest cannot be read";
    }
    // Reached only for a digest value outside the enum.
    return text;
}

}  // namespace onesetup
