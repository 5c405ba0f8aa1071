#pragma once

#include "testsupport/LoopbackHttpServer.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace testsupport {

// A throw-away self-signed certificate with its key, made in the process
// (P-256, SHA-256, valid from a minute ago for an hour). `subjectAltName` is
// an OpenSSL extension value such as "IP:127.0.0.1"; nobody trusts the
// certificate unless a test hands its PEM file to the client.
class TestCertificate {
public:
    TestCertificate(const std::string& commonName, const std::string& subjectAltName)
        : key(EVP_EC_gen("P-256"), EVP_PKEY_free), certificate(X509_new(), X509_free)
    {
        if (!key || !certificate)
            throw std::runtime_error("cannot make a test key");
        X509* x = certificate.get();
        X509_set_version(x, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
        X509_gmtime_adj(X509_getm_notBefore(x), -60);
        X509_gmtime_adj(X509_getm_notAfter(x), 3600);
        X509_set_pubkey(x, key.get());
        X509_NAME* name = X509_get_subject_name(x);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                                   -1, -1, 0);
        X509_set_issuer_name(x, name);
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, x, x, nullptr, nullptr, 0);
        X509_EXTENSION* names = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, subjectAltName.c_str());
        if (names == nullptr || X509_add_ext(x, names, -1) != 1)
            throw std::runtime_error("cannot name the test certificate");
        X509_EXTENSION_free(names);
        if (X509_sign(x, key.get(), EVP_sha256()) == 0)
            throw std::runtime_error("cannot sign the test certificate");
    }

    // Writes the certificate as PEM (what a client is told to trust).
    void writePem(const std::filesystem::path& file) const
    {
        std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
        PEM_write_bio_X509(out.get(), certificate.get());
        char* data = nullptr;
        const long size = BIO_get_mem_data(out.get(), &data);
        std::ofstream(file, std::ios::binary).write(data, size);
    }

    X509* x509() const { return certificate.get(); }
    EVP_PKEY* privateKey() const { return key.get(); }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key;
    std::unique_ptr<X509, decltype(&X509_free)> certificate;
};

// TLS over a loopback connection, server side.
class TlsLoopbackChannel final : public LoopbackChannel {
public:
    explicit TlsLoopbackChannel(SSL* connection) : ssl(connection) {}
    ~TlsLoopbackChannel() override
    {
        SSL_shutdown(ssl); // sends close_notify: a reply framed by the close ends cleanly
        ERR_clear_error();
        SSL_free(ssl);
    }
    Status read(char* data, std::size_t size, std::size_t& moved) override
    {
        return status(SSL_read_ex(ssl, data, size, &moved));
    }
    Status write(const char* data, std::size_t size, std::size_t& moved) override
    {
        return status(SSL_write_ex(ssl, data, size, &moved));
    }

    // The TLS handshake, bounded by the deadline; false when it fails.
    bool accept(int fd, std::chrono::steady_clock::time_point deadline, const std::atomic<bool>& stopping)
    {
        while (!stopping.load() && std::chrono::steady_clock::now() < deadline) {
            const int result = SSL_accept(ssl);
            if (result == 1)
                return true;
            const int error = SSL_get_error(ssl, result);
            if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
                return false;
            pollfd entry{fd, static_cast<short>(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
            ::poll(&entry, 1, 10);
        }
        return false;
    }

private:
    Status status(int result)
    {
        if (result == 1)
            return Status::done;
        const int error = SSL_get_error(ssl, result);
        ERR_clear_error();
        if (error == SSL_ERROR_WANT_READ)
            return Status::wantRead;
        if (error == SSL_ERROR_WANT_WRITE)
            return Status::wantWrite;
        return Status::closed;
    }

    SSL* ssl;
};

// The factory that makes a LoopbackHttpServer speak https with this
// certificate. Handshakes that the client refuses end the connection; the
// server records nothing for them.
inline LoopbackChannelFactory tlsLayer(const TestCertificate& certificate)
{
    std::shared_ptr<SSL_CTX> context(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
    if (!context || SSL_CTX_use_certificate(context.get(), certificate.x509()) != 1 ||
        SSL_CTX_use_PrivateKey(context.get(), certificate.privateKey()) != 1)
        throw std::runtime_error("cannot set up the test TLS server");
    return [context](int fd, std::chrono::steady_clock::time_point deadline,
                     const std::atomic<bool>& stopping) -> std::unique_ptr<LoopbackChannel> {
        SSL* ssl = SSL_new(context.get());
        if (ssl == nullptr)
            return nullptr;
        SSL_set_fd(ssl, fd);
        auto channel = std::make_unique<TlsLoopbackChannel>(ssl);
        if (!channel->accept(fd, deadline, stopping))
            return nullptr;
        return channel;
    };
}

} // namespace testsupport
