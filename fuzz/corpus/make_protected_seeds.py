#!/usr/bin/env python3
"""Writes the seeds that hold protected passwords, encrypted with the fixed
fuzzing key of fuzz_support.h so that they decrypt inside the targets.
Run from this folder; the output is committed, so this is only needed when
the protected form changes."""
import base64
import os

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

KEY = bytes.fromhex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff")


def protect(secret: bytes, scope: str) -> str:
    head = "{kestrel}aes256gcm:" + scope + ":"
    nonce = os.urandom(12)
    sealed = AESGCM(KEY).encrypt(nonce, secret, head.encode())
    return head + base64.b64encode(nonce + sealed).decode()


def write(path: str, text: str) -> None:
    with open(path, "w", encoding="latin-1", newline="") as f:
        f.write(text)


user = protect(b"s3cret & <more>", "u")
glob = protect(b'pa"ss', "g")
write("secret_store/user_scope", user)
write("secret_store/global_scope", glob)
write("secret_store/empty_secret", protect(b"", "u"))
write("secret_store/wrong_scope", user.replace(":u:", ":g:"))
write("secret_store/bad_base64", "{kestrel}aes256gcm:u:AAA=====")

connection = ('    <connection session="{s}" host="127.0.0.1" port="{p}" username="{u}" '
              'password="{pw}" type="{t}" global="{g}" />\n')
write("connections_file/protected",
      '<?xml version="1.0" ?>\n<connections>\n'
      + connection.format(s="vsftpd", p="2121", u="alice", pw=user, t="AUTH TLS SECURE", g="false")
      + connection.format(s="global one", p="21", u="bob", pw=glob, t="SSL", g="true")
      + "</connections>\n")
