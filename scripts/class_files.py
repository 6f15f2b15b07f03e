#!/usr/bin/env python3
"""Touchstone S files of the kinds of data Tesk is judged on, computed from
closed forms (not a test; for side-by-side figures by hand):

  diffpair.s4p           a 10 cm coupled line pair (even and odd modes, skin
                         and dielectric loss), 4 ports, 1,000 points to 20 GHz
  fet.s2p                a FET's small-signal model with parasitics and a
                         transconductance delay (gain: not passive)
  wilkinson.s3p          a 2 GHz Wilkinson splitter of lossy quarter-wave lines
  bandpass.s2p           a 5th-order 0.1 dB Chebyshev LC band-pass, Q = 200
  bandpass_lossless.s2p  the same without loss
  package.s8p            an 8-port RLC network with random couplings

  python3 scripts/class_files.py FOLDER     (needs Debian's python3-numpy)
"""
import sys
import numpy as np
def write(path, f, S, z0=50.0, unit='Hz'):
    N = S.shape[1]
    with open(path, 'w') as fh:
        fh.write('! computed by scripts/class_files.py\n# Hz S RI R %g\n' % z0)
        for k in range(len(f)):
            vals = []
            for i in range(N):
                for j in range(N):
                    # Touchstone 2-port is column-major (S11 S21 S12 S22)
                    a, b = (j, i) if N == 2 else (i, j)
                    vals += [S[k, a, b].real, S[k, a, b].imag]
            if N <= 2:
                fh.write('%.9e ' % f[k] + ' '.join('%.12e' % v for v in vals) + '\n')
            else:
                rows = [vals[r*2*N:(r+1)*2*N] for r in range(N)]
                fh.write('%.9e ' % f[k] + ' '.join('%.12e' % v for v in rows[0]) + '\n')
                for r in rows[1:]:
                    fh.write('  ' + ' '.join('%.12e' % v for v in r) + '\n')
def y_to_s(Y, z0=50.0):
    N = Y.shape[1]; I = np.eye(N)
    return np.linalg.solve(I + z0*Y, I - z0*Y)  # S = (I+z0Y)^-1 (I - z0Y)
def abcd_line(Zc, gl):
    return np.cosh(gl), Zc*np.sinh(gl), np.sinh(gl)/Zc, np.cosh(gl)

# 1. differential pair: two coupled lines, 10 cm, modal (even/odd), skin + dielectric loss
def diff_pair(path, nf=1000, fmax=20e9, length=0.1):
    f = np.linspace(fmax/nf, fmax, nf); w = 2*np.pi*f
    Y = np.zeros((nf, 4, 4), complex)
    for mode, (Z0m, eps, sign) in enumerate([(60.0, 3.6, 1), (40.0, 3.2, -1)]):
        v = 3e8/np.sqrt(eps)
        L = Z0m/v; C = 1/(Z0m*v)
        R = 5.0*np.sqrt(f/1e9)  # ohm/m
        G = w*C*0.02             # tan d
        Z = R + 1j*w*L; Yp = G + 1j*w*C
        Zc = np.sqrt(Z/Yp); gl = np.sqrt(Z*Yp)*length
        # 2-port Y of the modal line
        y11 = 1/(Zc*np.tanh(gl)); y12 = -1/(Zc*np.sinh(gl))
        # modal -> terminals: ports 1,2 near end lines a,b; 3,4 far end a,b
        t = np.array([1, sign])/np.sqrt(2)
        P = np.outer(t, t)
        for k in range(nf):
            Y[k, :2, :2] += y11[k]*P; Y[k, 2:, 2:] += y11[k]*P
            Y[k, :2, 2:] += y12[k]*P; Y[k, 2:, :2] += y12[k]*P
    S = np.array([y_to_s(Y[k]) for k in range(nf)])
    write(path, f, S)

# 2. active device: FET small signal with parasitics
def fet(path, nf=201, fmax=40e9):
    f = np.linspace(0.5e9, fmax, nf); w = 2*np.pi*f; s = 1j*w
    Cgs, Cgd, Cds, gm, gds, tau, Ri = 0.3e-12, 0.04e-12, 0.08e-12, 0.08, 4e-3, 2e-12, 2.0
    Rg, Rd, Rs, Lg, Ld, Ls = 1.5, 2.0, 0.8, 0.15e-9, 0.12e-9, 0.02e-9
    S = np.zeros((nf, 2, 2), complex)
    for k in range(nf):
        ygs = s[k]*Cgs/(1 + s[k]*Cgs*Ri)
        ygd = s[k]*Cgd
        gmt = gm*np.exp(-s[k]*tau)/(1 + s[k]*Cgs*Ri)
        Yi = np.array([[ygs + ygd, -ygd], [gmt - ygd, gds + s[k]*Cds + ygd]])
        Zi = np.linalg.inv(Yi)
        Zs = Rs + s[k]*Ls
        Z = Zi + np.array([[Rg + s[k]*Lg + Zs, Zs], [Zs, Rd + s[k]*Ld + Zs]])
        S[k] = y_to_s(np.linalg.inv(Z))
    write(path, f, S)

# 3. Wilkinson splitter at 2 GHz, lossy quarter-wave lines, 3 ports
def wilkinson(path, nf=401, fmax=4e9):
    f = np.linspace(10e6, fmax, nf); w = 2*np.pi*f
    Z0 = 50.0; Zl = Z0*np.sqrt(2); f0 = 2e9
    S = np.zeros((nf, 3, 3), complex)
    for k in range(nf):
        beta = np.pi/2 * f[k]/f0
        alpha = 0.02*np.sqrt(f[k]/f0)
        gl = alpha + 1j*beta
        y11 = 1/(Zl*np.tanh(gl)); y12 = -1/(Zl*np.sinh(gl))
        Y = np.zeros((3, 3), complex)
        for p in (1, 2):
            Y[0, 0] += y11; Y[p, p] += y11; Y[0, p] += y12; Y[p, 0] += y12
        g = 1/(2*Z0)
        Y[1, 1] += g; Y[2, 2] += g; Y[1, 2] -= g; Y[2, 1] -= g
        S[k] = y_to_s(Y)
    write(path, f, S)

# 4. 5th-order Chebyshev band-pass LC ladder, finite Q
def bandpass(path, Q=200.0, nf=801, f0=1e9, bw=0.1e9, fspan=(0.5e9, 1.5e9)):
    g = [1.0, 1.1468, 1.3712, 1.9750, 1.3712, 1.1468, 1.0]  # 0.1 dB ripple n=5
    f = np.linspace(fspan[0], fspan[1], nf); w = 2*np.pi*f; w0 = 2*np.pi*f0; Dl = bw/f0; R0 = 50.0
    S = np.zeros((nf, 2, 2), complex)
    for k in range(nf):
        s = 1j*w[k]
        A = np.eye(2, dtype=complex)
        for i in range(1, 6):
            if i % 2 == 1:  # series LC
                L = g[i]*R0/(w0*Dl); C = Dl/(w0*g[i]*R0)
                Zs = s*L + 1/(s*C) + w0*L/Q
                M = np.array([[1, Zs], [0, 1]])
            else:  # shunt LC
                C = g[i]/(w0*Dl*R0); L = Dl*R0/(w0*g[i])
                Ys = s*C + 1/(s*L) + w0*C/Q
                M = np.array([[1, 0], [Ys, 1]])
            A = A @ M
        a, b, c, d = A[0, 0], A[0, 1], A[1, 0], A[1, 1]
        den = a + b/R0 + c*R0 + d
        S[k] = np.array([[(a + b/R0 - c*R0 - d)/den, 2*(a*d - b*c)/den], [2/den, (-a + b/R0 - c*R0 + d)/den]])
    write(path, f, S)

# 5. solver-like 8-port package: random RLC network (passive, reciprocal)
def package(path, N=8, nf=500, fmax=10e9, seed=3):
    rng = np.random.default_rng(seed)
    f = np.linspace(fmax/nf, fmax, nf); s = 2j*np.pi*f
    n = 2*N  # internal nodes
    # port i connects through series R-L branch to internal node i; internal nodes coupled by C and L-R branches
    S = np.zeros((nf, N, N), complex)
    Rb = rng.uniform(0.1, 1.0, N); Lb = rng.uniform(0.5e-9, 2e-9, N)
    Cg = rng.uniform(0.1e-12, 1e-12, n)
    pairs = [(i, j) for i in range(n) for j in range(i+1, n) if rng.random() < 0.3]
    Cc = {p: rng.uniform(0.02e-12, 0.2e-12) for p in pairs}
    pairs2 = [(i, N+i) for i in range(N)]
    Rl = {p: rng.uniform(0.5, 3.0) for p in pairs2}; Ll = {p: rng.uniform(0.5e-9, 3e-9) for p in pairs2}
    for k in range(nf):
        Yn = np.diag(s[k]*Cg + 1e-4)
        for (i, j), c in Cc.items():
            y = s[k]*c; Yn[i, i] += y; Yn[j, j] += y; Yn[i, j] -= y; Yn[j, i] -= y
        for p in pairs2:
            i, j = p; y = 1/(Rl[p] + s[k]*Ll[p]); Yn[i, i] += y; Yn[j, j] += y; Yn[i, j] -= y; Yn[j, i] -= y
        yb = 1/(Rb + s[k]*Lb)
        # full matrix with ports: nodes [ports(N), internal(n)]
        Yf = np.zeros((N+n, N+n), complex)
        Yf[N:, N:] = Yn
        for i in range(N):
            Yf[i, i] += yb[i]; Yf[N+i, N+i] += yb[i]; Yf[i, N+i] -= yb[i]; Yf[N+i, i] -= yb[i]
        A = Yf[:N, :N]; B = Yf[:N, N:]; C = Yf[N:, :N]; D = Yf[N:, N:]
        Yp = A - B @ np.linalg.solve(D, C)
        S[k] = y_to_s(Yp)
    write(path, f, S)

if __name__ == '__main__':
    out = sys.argv[1] if len(sys.argv) > 1 else '.'
    diff_pair(out + '/diffpair.s4p')
    fet(out + '/fet.s2p')
    wilkinson(out + '/wilkinson.s3p')
    bandpass(out + '/bandpass.s2p')
    bandpass(out + '/bandpass_lossless.s2p', Q=1e12)
    package(out + '/package.s8p')
